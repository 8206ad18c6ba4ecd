/*
 * Checks that the JSON texts embedded in the server equal the client's resource files with the
 * overlay files merged in. Each embedded text is compared with its overlay while the overlay's
 * values are stripped from it; the same keys are then stripped from a copy of the client's file,
 * and the two remainders must be equal. Versions are compared before the stripping, because it
 * changes the parsed server text.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "base/Files.hpp"
#include "server/game/GameContent.hpp"

namespace {
namespace bj = boost::json;

bj::value ReadJsonFile(const std::string& path) { return bj::parse(ReadFile(path).value_or("")); }

// Takes every value the overlay sets out of `config` (objects member by member, as the build
// merges them), after checking that the config holds the overlay's value there.
void TakeOutOverlay(bj::object& config, const bj::object& overlay, const std::string& path) {
    // The loop walks the overlay and erases from `config`, so the erasing doesn't disturb the
    // iteration. With overlay {"A":{"x":1}} and config {"A":{"x":1,"y":2}}, x is checked and
    // removed and A stays with y. Without y, A would be left empty and be removed too.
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

// Does the same stripping on the client's side without comparing values, since the overlay may
// replace them. A key the client lacks is skipped, because the overlay may also add keys. Objects
// left empty are erased as in TakeOutOverlay, or the two remainders would differ by an empty
// object.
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

struct EmbeddedCase {
    const char* name;
    const char* clientFile;   // under assets/resources
    const char* overlayFile;  // under server/game/content
    const char* embedded;
    // Keys leading from the root to the version number, outermost first.
    std::vector<std::string> version;
};

// The server's configuration and localization are the client's built-in files with the server's
// overlay, and newer, so the client downloads them.
TEST(ServerConfig, IsTheClientsBuiltInContentWithTheServerOverlay) {
    const EmbeddedCase cases[] = {
        {"configuration",
         "GameConfig.json",
         "GameConfigOverlay.json",
         GameContent::EmbeddedConfig,
         {"General", "Version"}},
        {"localization",
         "Localization.json",
         "LocalizationOverlay.json",
         GameContent::EmbeddedLocalization,
         {"Version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bj::value client =
            ReadJsonFile(std::string(RACER_SOURCE_ASSETS_DIR "/resources/") + c.clientFile);
        const bj::value overlay =
            ReadJsonFile(std::string(RACER_SOURCE_ASSETS_DIR "/../server/game/content/") + c.overlayFile);
        bj::value server = bj::parse(c.embedded);
        ASSERT_TRUE(client.is_object() && overlay.is_object() && server.is_object());

        const bj::value* serverVersion = &server;
        const bj::value* clientVersion = &client;
        // Both pointers go down one key at a time, so the localization takes one step and the
        // configuration two, through General to Version.
        for (const auto& key : c.version) {
            serverVersion = &serverVersion->at(key);
            clientVersion = &clientVersion->at(key);
        }
        EXPECT_GT(serverVersion->as_int64(), clientVersion->as_int64())
            << "the client downloads the server's copy only when it is newer";

        TakeOutOverlay(server.as_object(), overlay.as_object(), "");
        // A copy, because `client` is const and TakeOutKeys edits its argument.
        bj::value rest = client;
        TakeOutKeys(rest.as_object(), overlay.as_object());
        EXPECT_EQ(server, rest) << "everything else comes from the client's built-in copy";
    }
}

// What a new player starts with exists only on the server.
TEST(ServerConfig, OverlayGivesNewPlayersTheirResources) {
    // Reads the overlay file and not the embedded text; the test above is what ties the two
    // together.
    const bj::value overlay =
        ReadJsonFile(RACER_SOURCE_ASSETS_DIR "/../server/game/content/GameConfigOverlay.json");
    ASSERT_TRUE(overlay.is_object());
    EXPECT_TRUE(overlay.as_object().contains("NewPlayer"));
}
