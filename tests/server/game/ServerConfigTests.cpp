#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/Files.hpp"
#include "server/game/GameContent.hpp"

namespace {
namespace bj = boost::json;

bj::value ReadJsonFile(const std::string& path) {
    return bj::parse(ReadFile(path).value_or(""));
}

// Takes every value the overlay sets out of `config` (objects member by member, as the build
// merges them), after checking that the config holds the overlay's value there.
void TakeOutOverlay(bj::object& config, const bj::object& overlay, const std::string& path) {
    for (const auto& [key, value] : overlay) {
        std::string where = path + "/" + std::string(key);
        auto* present = config.if_contains(key);
        ASSERT_TRUE(present) << where;
        if (value.is_object() && present->is_object()) {
            TakeOutOverlay(present->as_object(), value.as_object(), where);
            if (!present->as_object().empty()) continue;
        } else {
            EXPECT_EQ(*present, value) << where;
        }
        config.erase(key);
    }
}

void TakeOutKeys(bj::object& config, const bj::object& overlay) {
    for (const auto& [key, value] : overlay) {
        auto* present = config.if_contains(key);
        if (!present) continue;
        if (value.is_object() && present->is_object()) {
            TakeOutKeys(present->as_object(), value.as_object());
            if (!present->as_object().empty()) continue;
        }
        config.erase(key);
    }
}
}  // namespace

TEST(ServerConfig, IsTheClientsBuiltInConfigurationWithTheServerOverlay) {
    const bj::value client = ReadJsonFile(RACER_SOURCE_ASSETS_DIR "/resources/GameConfig.json");
    const bj::value overlay = ReadJsonFile(RACER_SOURCE_ASSETS_DIR "/../server/game/content/GameConfigOverlay.json");
    bj::value server = bj::parse(GameContent::EmbeddedConfig);
    ASSERT_TRUE(client.is_object() && overlay.is_object() && server.is_object());

    EXPECT_GT(server.at("General").at("Version").as_int64(), client.at("General").at("Version").as_int64())
        << "the client downloads the server's configuration only when it is newer";
    ASSERT_TRUE(overlay.as_object().contains("NewPlayer")) << "what a new player starts with";

    TakeOutOverlay(server.as_object(), overlay.as_object(), "");
    bj::value rest = client;
    TakeOutKeys(rest.as_object(), overlay.as_object());
    EXPECT_EQ(server, rest) << "everything else comes from the client's built-in configuration";
}
