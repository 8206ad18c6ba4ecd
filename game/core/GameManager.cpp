#include "game/core/GameManager.hpp"

#include <filesystem>
#include <system_error>

#include "base/Files.hpp"
#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/json/Reader.hpp"

namespace {
std::filesystem::path ConfigFile() { return Platform::PersistentDataPath() / GameManager::ConfigFileName; }

// A text that does not read, or reads as nothing or as a configuration without its general
// settings, gives no configuration.
std::shared_ptr<GameConfig> ReadConfig(const std::string& text) {
    auto config = json::Read<GameConfig>(text);
    if (!config || !*config || !(*config)->General) return nullptr;
    return std::move(config).Value();
}
}  // namespace

void GameManager::Awake() {
    ClientVersion = Version();
    ClientVersion.Parse(Platform::Version());
    Instance = this;
}

void GameManager::OnDestroy() {
    if (Instance == this) Instance.Reset();
}

void GameManager::SetWallClock(std::shared_ptr<const WallClock> clock) {
    _wallClock = clock ? std::move(clock) : std::make_shared<SystemWallClock>();
}

void GameManager::LoadGameConfig() {
    IPreferences& preferences = Platform::Preferences();
    const std::string& version = Platform::Version();
    std::shared_ptr<GameConfig> config;

    std::error_code ec;
    if (preferences.GetString(ConfigPreferenceKey) == version && std::filesystem::exists(ConfigFile(), ec)) {
        if (auto text = ReadFile(ConfigFile())) config = ReadConfig(*text);
    }

    if (!config) {
        std::optional<std::string> builtIn = Platform::LoadResource(ConfigResourceName);
        if (builtIn) config = ReadConfig(*builtIn);
        if (config) {
            // The version is only stored once the file holds the built-in text, so a failed
            // write is retried on the next start instead of leaving a stale cache in force.
            if (WriteFileAtomic(ConfigFile(), *builtIn, {.createFolders = true}))
                preferences.SetString(ConfigPreferenceKey, version);
        } else {
            // The game ships its configuration; without one there is nothing sound to play with.
            Log::Error("LoadGameConfig: the built-in configuration is missing or cannot be read");
            if (Config) {
                CheckForUpdate();
                return;
            }
            config = std::make_shared<GameConfig>();
            config->General = std::make_shared<GeneralConfig>();
        }
    }

    Config = std::move(config);
    CheckForUpdate();
}

// Written beside the old file and renamed over it, so a crash mid-write never leaves a
// half-written cache behind.
void GameManager::SaveGameConfig(const std::string& json) {
    WriteFileAtomic(ConfigFile(), json, {.createFolders = true});
}

void GameManager::CheckForUpdate() {
    UpdateStatus = UpdateType::NoUpdate;
    if (!Config || !Config->General) return;
    const GeneralConfig& general = *Config->General;
    Version newest;
    if (!newest.Parse(general.MaxVersion.value_or("")) || !ClientVersion.Less(newest)) return;
    UpdateStatus = UpdateType::RecommendUpdate;
    Version oldest;
    if (oldest.Parse(general.MinVersion.value_or("")) && ClientVersion.Less(oldest))
        UpdateStatus = UpdateType::ForceUpdate;
}
