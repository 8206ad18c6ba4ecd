/*
 * Writes preferences in one run and reads them back in a later one, through the store that
 * Platform hands out as well as through FilePreferences directly. Inner blocks end the writer
 * before a reader opens the same file, so the values read come from disk and not from memory. The
 * cases cover typed values, the file's mode and a file cut off in the middle.
 */
#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Platform.hpp"
#include "tests/support/TempDir.hpp"

TEST(Preferences, SurviveARestartWithTheirTypes) {
    TempDir dir;
    {
        Application app(PlatformServices::Headless(dir.Path()));
        Platform::Preferences().SetInt("music_mute", 1);
        Platform::Preferences().SetFloat("music_volume", 0.25f);
        // The quotes have to be escaped in the JSON file and come back unchanged.
        Platform::Preferences().SetString("language", "de \"quoted\"");
        app.RunFrames(1);
    }
    Application app(PlatformServices::Headless(dir.Path()));
    IPreferences& p = Platform::Preferences();
    EXPECT_EQ(p.GetInt("music_mute"), 1);
    EXPECT_FLOAT_EQ(p.GetFloat("music_volume"), 0.25f);
    EXPECT_EQ(p.GetString("language", "en"), "de \"quoted\"");
    EXPECT_EQ(p.GetString("music_mute", "none"), "none") << "a value read as another type gives the default";
    EXPECT_EQ(p.GetInt("missing", 7), 7);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "preferences.json.tmp"));
}

// The preferences carry the session's tokens, so no other user of the machine may read them,
// also when an older, world-readable file is replaced.
TEST(Preferences, AreReadableByTheirOwnerOnly) {
    TempDir dir;
    dir.Write("preferences.json", "{}");
    std::filesystem::permissions(dir.Path() / "preferences.json", std::filesystem::perms(0644));
    {
        FilePreferences p(dir.Path() / "preferences.json");
        p.SetString("auth_token", "secret");
    }
    const auto perms = std::filesystem::status(dir.Path() / "preferences.json").permissions();
    // The whole mode is compared and must be exactly 0600; the 0644 set above would fail on its
    // two extra read bits.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(FilePreferences(dir.Path() / "preferences.json").GetString("auth_token"), "secret");
}

TEST(Preferences, ACorruptFileIsLoggedAndReadAsEmpty) {
    TempDir dir;
    // Both closing braces are missing, so the parse fails although the language entry looks
    // complete.
    dir.Write("preferences.json", "{\"language\": {\"string\": \"de\"");
    std::vector<std::string> warnings;
    Log::SetEcho(false);
    int id = Log::Subscribe([&](LogType t, const std::string& line) {
        if (t == LogType::Warning) warnings.push_back(line);
    });
    {
        FilePreferences p(dir.Path() / "preferences.json");
        EXPECT_EQ(p.GetString("language", "en"), "en");
        p.SetString("language", "fr");
    }
    // The listener holds a reference to the local vector, so it has to go before the test returns.
    Log::Unsubscribe(id);
    Log::SetEcho(true);
    EXPECT_EQ(warnings.size(), 1u);
    FilePreferences again(dir.Path() / "preferences.json");
    EXPECT_EQ(again.GetString("language"), "fr") << "the next save replaces the corrupt file";
}
