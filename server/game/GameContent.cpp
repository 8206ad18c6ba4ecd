/*
 * Parses the configuration and localization texts into one read-only object and keeps the raw
 * texts beside the parsed values. The configuration is parsed twice: into GameConfig, and into the
 * local records for the section that only the server reads. The object is built once all three
 * reads have succeeded, so a caller gets complete content or a reason.
 */
#include "server/game/GameContent.hpp"

#include "base/Log.hpp"
#include "engine/json/Json.hpp"
#include "protocol/Localization.hpp"

namespace {
struct NewPlayerConfig {
    json::List<Resource> Resources;
};
BOOST_DESCRIBE_STRUCT(NewPlayerConfig, (), (Resources))
struct ServerOnlyConfig {
    json::Record<NewPlayerConfig> NewPlayer;
};
BOOST_DESCRIBE_STRUCT(ServerOnlyConfig, (), (NewPlayer))
}  // namespace

Result<std::shared_ptr<const GameContent>> GameContent::FromTexts(std::string configText,
                                                                  std::string localizationText) {
    using R = Result<std::shared_ptr<const GameContent>>;
    auto config = json::Read<GameConfig>(configText);
    if (!config) return R::Failure("configuration: " + config.Error());
    // A read can succeed and still yield a null record, hence the check before General is reached.
    if (!*config || !(*config)->General) return R::Failure("configuration: no General section");
    auto extra = json::Read<ServerOnlyConfig>(configText);
    if (!extra) return R::Failure("configuration: " + extra.Error());
    auto localization = json::Read<Localization>(localizationText);
    if (!localization || !*localization) return R::Failure("localization: " + localization.Error());

    auto content = std::make_shared<GameContent>();
    content->_config = *config;
    // The texts are moved only here because the reads above still needed them.
    content->_configText = std::move(configText);
    content->_localizationText = std::move(localizationText);
    content->_localizationVersion = (*localization)->Version;
    // The section is optional; without it a new player starts with no extra resources.
    if (*extra && (*extra)->NewPlayer && (*extra)->NewPlayer->Resources)
        content->_newPlayer = *(*extra)->NewPlayer->Resources;
    return std::shared_ptr<const GameContent>(content);
}

std::shared_ptr<const GameContent> GameContent::Builtin() {
    // Parsed once, on the first call; later calls share the same object.
    static std::shared_ptr<const GameContent> builtin = [] {
        auto content = FromTexts(EmbeddedConfig, EmbeddedLocalization);
        // Our own built-in files: a failure here is a broken build, caught by the tests.
        if (!content) throw std::logic_error("built-in server content: " + content.Error());
        return *content;
    }();
    return builtin;
}
