#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "game/core/GameManager.hpp"
#include "tests/support/TempDir.hpp"

// Built-in resources a test chooses; the real assets are used where none is given.
class ChosenResources final : public IResources {
public:
    std::optional<std::string> LoadText(const std::string& name) const override {
        if (auto it = texts.find(name); it != texts.end()) return it->second;
        return fallback ? AssetResources().LoadText(name) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> texts;
    bool fallback = true;
};

// A headless application in a data folder of its own with a GameManager in the root scene.
// Launch again with another version string to play an application update.
class GameCoreTest : public ::testing::Test {
protected:
    GameManager& Launch(const std::string& version,
                        std::map<std::string, std::optional<std::string>> resources = {},
                        bool assetFallback = true) {
        _app.reset();
        PlatformServices services = PlatformServices::Headless(_data.Path());
        services.version = version;
        auto chosen = std::make_unique<ChosenResources>();
        chosen->texts = std::move(resources);
        chosen->fallback = assetFallback;
        services.resources = std::move(chosen);
        _app = std::make_unique<Application>(std::move(services));
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        return *GameObject::Create("GameManager")->AddComponent<GameManager>();
    }

    const TempDir& Data() const { return _data; }
    Application& App() { return *_app; }

    void SetUp() override { Log::SetEcho(false); }
    void TearDown() override {
        _app.reset();
        Log::SetEcho(true);
    }

private:
    TempDir _data;
    std::unique_ptr<Application> _app;
};
