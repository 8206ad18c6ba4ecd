/*
 * Checks the file helpers on a real file system: replacing a file as a whole, reading one, and
 * choosing the folder for user data. Each test that touches files works in a TempDir of its own,
 * and the write tests also watch the neighbour with .tmp added to its name, which must be gone
 * afterwards. The last test changes the environment of the whole process, so it saves and restores
 * the two variables it sets.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/Files.hpp"
#include "tests/support/TempDir.hpp"

namespace {
namespace fs = std::filesystem;

// The mask drops the set-uid, set-gid and sticky bits and leaves the nine read, write and execute
// rights.
fs::perms Rights(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

// An empty part is found in any text, so rows with "" as their reason pass this check.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

// The longer text comes first, so bytes left over from it would show if the second write did not
// replace the file. Empty text must give an empty file, not a missing one.
TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path file = dir.Path() / "cache.json";
    // The length is passed because the constructor would otherwise stop at the zero byte.
    const std::string binary("a\0b\r\n\xff", 6);
    for (const std::string& text :
         {std::string("first, and longer than the second"), std::string("second"), binary, std::string()}) {
        ASSERT_TRUE(WriteFileAtomic(file, text)) << text;
        EXPECT_EQ(ReadFile(file), text);
        EXPECT_FALSE(fs::exists(dir.Path() / "cache.json.tmp"));
    }
}

// The result must be 0600 whatever was there before. Taking over the old file's rights, or reusing
// the left-over temporary with its own, would let others read the secret.
TEST(WriteFileAtomic, GivesSecretsToTheOwnerOnly) {
    using fs::perms;
    // Over an older file, and a temporary an earlier run left behind, with wider rights.
    for (perms before : {perms(0644), perms(0666), perms(0777)}) {
        TempDir dir;
        const fs::path file = dir.Path() / "device-id";
        dir.Write("device-id", "old");
        dir.Write("device-id.tmp", "left over");
        fs::permissions(file, before);
        fs::permissions(dir.Path() / "device-id.tmp", before);
        ASSERT_TRUE(WriteFileAtomic(file, "new", {.ownerOnly = true})) << int(before);
        EXPECT_EQ(ReadFile(file), "new") << int(before);
        EXPECT_EQ(Rights(file), perms::owner_read | perms::owner_write) << int(before);
    }
}

// A file cannot be renamed over a folder, so that row fails at the last step, when a temporary has
// been written and must be removed. The other failing rows stop earlier, when the temporary cannot
// be created.
TEST(WriteFileAtomic, OnFailureKeepsTheOldFileRemovesTheTemporaryAndSaysWhy) {
    struct Case {
        const char* what;
        const char* target;  // relative to the folder
        bool createFolders;
        bool ok;
        const char* reason;  // a part of the reason
    };
    for (const Case& c :
         {Case{"into a folder that is missing", "missing/keys.json", false, false, "cannot create"},
          Case{"into a folder it makes", "made/keys.json", true, true, ""},
          Case{"over a folder", "folder", false, false, "cannot rename"},
          Case{"below a file", "plain/keys.json", true, false, "cannot create"}}) {
        TempDir dir;
        dir.Write("folder/inside", "kept");
        dir.Write("plain", "a file, not a folder");
        const fs::path file = dir.Path() / c.target;
        std::string reason;
        EXPECT_EQ(WriteFileAtomic(file, "text", {.createFolders = c.createFolders}, &reason), c.ok) << c.what;
        fs::path temporary = file;
        // += extends the file name to keys.json.tmp; the / operator would add a path component.
        temporary += ".tmp";
        EXPECT_FALSE(fs::exists(temporary)) << c.what;
        EXPECT_TRUE(Has(reason, c.reason)) << c.what << ": " << reason;
        if (c.ok) {
            EXPECT_EQ(ReadFile(file), "text") << c.what;
        } else {
            // The reason names the temporary's path even when the rename is what failed.
            EXPECT_TRUE(Has(reason, temporary.string())) << c.what << ": " << reason;
        }
        EXPECT_EQ(ReadFile(dir.Path() / "folder/inside"), "kept") << c.what;
        EXPECT_EQ(ReadFile(dir.Path() / "plain"), "a file, not a folder") << c.what;
    }
}

// An empty file gives an empty string, not none. On Linux a folder can be opened but not read,
// hence its different reason.
TEST(ReadFile, GivesTheWholeFileOrNoneWithTheReason) {
    TempDir dir;
    const std::string big(200000, 'r');
    dir.Write("big", big);
    dir.Write("empty", "");
    dir.Write("folder/inside", "");
    struct Case {
        const char* name;
        std::optional<std::string> text;
        const char* reason;  // a part of the reason when there is no text
    };
    for (const Case& c :
         {Case{"big", big, ""}, Case{"empty", std::string(), ""},
          Case{"missing", std::nullopt, "cannot open"}, Case{"folder", std::nullopt, "cannot read"}}) {
        std::string reason;
        EXPECT_EQ(ReadFile(dir.Path() / c.name, &reason), c.text) << c.name;
        EXPECT_TRUE(Has(reason, c.reason)) << c.name << ": " << reason;
        if (!c.text) {
            EXPECT_TRUE(Has(reason, (dir.Path() / c.name).string())) << c.name << ": " << reason;
        }
    }
}

// An empty variable counts as unset, so XDG_DATA_HOME set to "" falls through to HOME, and an
// empty HOME to the temporary folder.
TEST(UserDataFolder, FollowsTheXdgRulesAndFallsBackToTheTemporaryFolder) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        fs::path expected;
    };
    // The values are copied because setenv may invalidate the pointers getenv gave. The flags tell
    // unset from empty, which the strings cannot.
    const std::string xdgBefore = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const bool hadXdg = std::getenv("XDG_DATA_HOME") != nullptr;
    const std::string homeBefore = std::getenv("HOME") ? std::getenv("HOME") : "";
    const bool hadHome = std::getenv("HOME") != nullptr;
    const Case cases[] = {
        {"/xdg", "/home/p", "/xdg/racer"},
        {"", "/home/p", "/home/p/.local/share/racer"},
        {nullptr, "/home/p", "/home/p/.local/share/racer"},
        {nullptr, "", fs::temp_directory_path() / "racer"},
        {nullptr, nullptr, fs::temp_directory_path() / "racer"},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        // EXPECT, not ASSERT, so that a failing row still reaches the restoring code below.
        EXPECT_EQ(UserDataFolder("racer"), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    if (hadXdg)
        setenv("XDG_DATA_HOME", xdgBefore.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (hadHome)
        setenv("HOME", homeBefore.c_str(), 1);
    else
        unsetenv("HOME");
}
