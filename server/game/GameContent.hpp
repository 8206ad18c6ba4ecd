#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/json/Result.hpp"
#include "protocol/GameConfig.hpp"

// The server's copies of the configuration and the localization, served to clients as they
// are, with what the server itself reads from them.
class GameContent {
public:
    // The copies built into the server.
    static std::shared_ptr<const GameContent> Builtin();
    static Result<std::shared_ptr<const GameContent>> FromTexts(std::string configText,
                                                                std::string localizationText);

    const GameConfig& Config() const { return *_config; }
    const std::string& ConfigText() const { return _configText; }
    int ConfigVersion() const { return _config->General ? _config->General->Version : 0; }
    const std::string& LocalizationText() const { return _localizationText; }
    int LocalizationVersion() const { return _localizationVersion; }
    // What a new player starts with (the server-only "NewPlayer" section).
    const std::vector<Resource>& NewPlayerResources() const { return _newPlayer; }

    static const char* const EmbeddedConfig;
    static const char* const EmbeddedLocalization;

private:
    std::shared_ptr<GameConfig> _config;
    std::string _configText;
    std::string _localizationText;
    int _localizationVersion = 0;
    std::vector<Resource> _newPlayer;
};
