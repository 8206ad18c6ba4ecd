/*
 * Follows the configuration through its sources: the built-in copy, the cache file in the data
 * folder, and the preference that records which application version the cache belongs to. The data
 * folder outlives each launch within a test, so launching again plays a restart or an update. A
 * test prepares cache and preference after the launch and before LoadGameConfig, which is where
 * they are read.
 */
#include <filesystem>

#include "base/Files.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/Platform.hpp"
#include "tests/game/core/GameCoreFixture.hpp"

namespace {
// ConfigText(3) gives {"General":{"Version":3,"MaxVersion":"","MinVersion":""},"Shop":[]}. The
// versions are pasted in unescaped.
std::string ConfigText(int version, const char* maxVersion = "", const char* minVersion = "") {
    return std::string(R"({"General":{"Version":)") + std::to_string(version) + R"(,"MaxVersion":")" +
           maxVersion + R"(","MinVersion":")" + minVersion + R"("},"Shop":[]})";
}

// A missing or unreadable file counts as empty text.
std::string ReadText(const std::filesystem::path& file) { return ReadFile(file).value_or(""); }

class GameConfigTest : public GameCoreTest {
protected:
    std::filesystem::path CacheFile() const { return Data().Path() / "GameConfig.json"; }
    // Ends the previous application, so references to its GameManager are dead after this call.
    GameManager& LaunchWithBuiltIn(const std::string& version, int builtInVersion) {
        return Launch(version, {{"GameConfig", ConfigText(builtInVersion)}});
    }
};
}  // namespace

TEST_F(GameConfigTest, FirstStartLoadsTheBuiltInCopyAndCachesIt) {
    GameManager& gm = LaunchWithBuiltIn("1.0.0", 3);
    EXPECT_EQ(GameManager::Instance.Get(), &gm);
    EXPECT_TRUE(ComponentRegistry::Global().Find("GameManager")) << "the root scene names it";
    EXPECT_EQ(gm.ClientVersion.ToString(), "1.0.0");
    gm.LoadGameConfig();
    ASSERT_TRUE(gm.Config && gm.Config->General);
    EXPECT_EQ(gm.Config->General->Version, 3);
    // The cache holds the source text byte for byte, not a rewritten form of what was parsed.
    EXPECT_EQ(ReadText(CacheFile()), ConfigText(3));
    EXPECT_EQ(Platform::Preferences().GetString("game_config"), "1.0.0");
}

TEST_F(GameConfigTest, ADownloadedConfigurationLastsUntilTheApplicationUpdates) {
    {
        // The scope keeps this reference from being used after the next launch has destroyed its
        // object.
        GameManager& gm = LaunchWithBuiltIn("1.0.0", 3);
        gm.LoadGameConfig();
        gm.SaveGameConfig(ConfigText(9));
        gm.LoadGameConfig();
        EXPECT_EQ(gm.Config->General->Version, 9);
    }
    {
        GameManager& gm = LaunchWithBuiltIn("1.0.0", 3);  // a restart of the same build
        gm.LoadGameConfig();
        EXPECT_EQ(gm.Config->General->Version, 9);
    }
    // The recorded 1.0.0 no longer matches, so the cache is dropped although its configuration
    // version 9 is higher than the built-in 4.
    GameManager& gm = LaunchWithBuiltIn("1.1.0", 4);  // the application was updated
    gm.LoadGameConfig();
    EXPECT_EQ(gm.Config->General->Version, 4);
    EXPECT_EQ(ReadText(CacheFile()), ConfigText(4));
    EXPECT_EQ(Platform::Preferences().GetString("game_config"), "1.1.0");
}

TEST_F(GameConfigTest, AnUnusableCacheFallsBackToTheBuiltInCopyAndIsRewritten) {
    // Covers text that is empty, cut off or not JSON, JSON of the wrong shape or type, an object
    // without General, and bytes that are not UTF-8.
    for (const char* cached : {"", "not json", "{\"General\":", "{\"General\":5}", "[]", "null", "{}",
                               "{\"General\":{\"Version\":\"7\"}}", "\xFF\xFE"}) {
        GameManager& gm = LaunchWithBuiltIn("1.0.0", 3);
        // The version must match, or the cache would be passed over for its age and its content
        // never tried.
        Platform::Preferences().SetString("game_config", "1.0.0");
        Data().Write("GameConfig.json", cached);
        gm.LoadGameConfig();
        ASSERT_TRUE(gm.Config && gm.Config->General) << cached;
        EXPECT_EQ(gm.Config->General->Version, 3) << cached;
        EXPECT_EQ(ReadText(CacheFile()), ConfigText(3)) << cached;
    }
}

TEST_F(GameConfigTest, AFailedCacheWriteIsIgnoredAndRetriedOnTheNextStart) {
    std::filesystem::create_directories(CacheFile());  // a folder where the file should go
    GameManager& gm = LaunchWithBuiltIn("1.0.0", 3);
    gm.LoadGameConfig();
    EXPECT_EQ(gm.Config->General->Version, 3);
    // The version stays unrecorded when the write fails, so the next start doesn't take the cache
    // for a good one.
    EXPECT_EQ(Platform::Preferences().GetString("game_config"), "");
    gm.SaveGameConfig(ConfigText(9));  // ignored as well
    gm.LoadGameConfig();
    EXPECT_EQ(gm.Config->General->Version, 3);
}

TEST_F(GameConfigTest, WithoutABuiltInCopyTheConfigurationIsEmptyButPresent) {
    int errors = 0;
    int listener =
        Log::Subscribe([&](LogType type, const std::string&) { errors += type == LogType::Error; });
    // The empty entry hides the real asset of that name, and the fallback is off for other names
    // too.
    GameManager& gm = Launch("1.0.0", {{"GameConfig", std::nullopt}}, false);
    gm.LoadGameConfig();
    // The listener refers to the local counter, so it has to go before the test ends.
    Log::Unsubscribe(listener);
    ASSERT_TRUE(gm.Config && gm.Config->General);
    EXPECT_EQ(gm.Config->General->Version, 0);
    EXPECT_EQ(gm.UpdateStatus, UpdateType::NoUpdate);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(std::filesystem::exists(CacheFile()));
}

TEST_F(GameConfigTest, UpdateVerdictsFollowTheNewestAndOldestVersions) {
    struct Case {
        const char* client;
        const char* max;
        const char* min;
        UpdateType verdict;
    };
    // Below the oldest version forces an update, below the newest recommends one: 1.1.9 is under
    // 1.2.0 and is forced, while 1.2.0 itself is only advised to go to 1.2.3. An unreadable newest
    // version gives no update even with an oldest of 9.9.9, and an unreadable oldest one is
    // ignored.
    for (const Case& c : {Case{"1.2.3", "1.2.3", "", UpdateType::NoUpdate},
                          Case{"1.2.2", "1.2.3", "", UpdateType::RecommendUpdate},
                          Case{"1.1.9", "1.2.3", "1.2.0", UpdateType::ForceUpdate},
                          Case{"1.2.0", "1.2.3", "1.2.0", UpdateType::RecommendUpdate},
                          Case{"1.2.3", "", "9.9.9", UpdateType::NoUpdate},
                          Case{"1.2.3", "1.x", "9.9.9", UpdateType::NoUpdate},
                          Case{"1.2.3", "1.2.4", "junk", UpdateType::RecommendUpdate},
                          Case{"2.0.0", "1.9.9", "1.9.9", UpdateType::NoUpdate},
                          // A two-part application version leaves the client at 0.0.0.
                          Case{"1.2", "0.0.1", "", UpdateType::RecommendUpdate},
                          Case{"1.2", "0.0.1", "0.0.1", UpdateType::ForceUpdate},
                          Case{"1.2", "0.0.1", "0.0.0", UpdateType::RecommendUpdate}}) {
        GameManager& gm = Launch(c.client, {{"GameConfig", ConfigText(1, c.max, c.min)}});
        Platform::Preferences().DeleteKey(
            "game_config");  // the built-in copy of this case, not the last one's cache
        gm.LoadGameConfig();
        EXPECT_EQ(gm.UpdateStatus, c.verdict) << c.client << " max " << c.max << " min " << c.min;
    }
}
