/*
 * Runs the UI's text lookup against three sources: a built-in resource, a cache file in the
 * fixture's directory and a preference that holds a version string. ChangeLanguage is the step
 * that loads, so the tests arrange the sources first, then call it or create the UI with a
 * language, and read back version, language and texts. SetUp puts the small built-in text in place
 * before a UI exists.
 */
#include "base/Files.hpp"
#include "tests/game/core/TextKeys.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// The version tells which source was loaded: 3 here, 7 in the downloaded text. Spanish has no
// button_ok, so one language can lack a key that another has.
const char* BuiltIn = R"({"Version": 3, "Content": {"en": {"loading_loading": "Loading", "button_ok": "OK"},
                                                   "es": {"loading_loading": "Cargando"}}})";
// Comparing the cache with this text also shows that it is stored raw: a copy parsed and written
// out again could lose Extra or change the spacing.
const char* Downloaded = R"({"Version": 7, "Content": {"en": {"loading_loading": "Fetching"}}, "Extra": 1})";

class LocalizationTest : public FormsTest {
protected:
    void SetUp() override { game.resources->texts[UI::LocalizationResource] = BuiltIn; }
    std::string Cache() const { return ReadFile(dir.Path() / UI::LocalizationFile).value_or(""); }
    IPreferences& Preferences() { return *game.app.Services().preferences; }
};
}  // namespace

TEST_F(LocalizationTest, TheCachedCopyCountsOnlyForTheVersionThatWroteIt) {
    struct Case {
        const char* name;
        const char* preference;  // null: absent
        const char* cache;       // null: no file
        int version;
        const char* text;
    };
    for (const Case& c : {
             Case{"cache of this version", "1.4.0", Downloaded, 7, "Fetching"},
             Case{"after an application update", "1.3.9", Downloaded, 3, "Loading"},
             Case{"first start", nullptr, Downloaded, 3, "Loading"},
             Case{"cache file missing", "1.4.0", nullptr, 3, "Loading"},
             Case{"cache not JSON", "1.4.0", "{\"Version\": 7, \"Con", 3, "Loading"},
             Case{"cache with a wrong type", "1.4.0", R"({"Version": "seven"})", 3, "Loading"},
             Case{"cache empty", "1.4.0", "", 3, "Loading"},
             Case{"cache null", "1.4.0", "null", 3, "Loading"},
         }) {
        // The cases share one fixture, and a fallback leaves "1.4.0" behind. Without the reset,
        // "first start" would find that value, accept the cache and report version 7 instead of 3.
        if (c.preference)
            Preferences().SetString(UI::LocalizationPreference, c.preference);
        else
            Preferences().DeleteKey(UI::LocalizationPreference);
        // remove only returns false when there is no file, so the first case passes here too.
        std::filesystem::remove(dir.Path() / UI::LocalizationFile);
        if (c.cache) dir.Write(UI::LocalizationFile, c.cache);

        // The UI is created once and reused; the later cases depend on ChangeLanguage loading
        // again even though the language stays "en".
        UI& ui = game.uiObject ? *game.ui : game.CreateUI();
        ui.ChangeLanguage("en");
        EXPECT_EQ(ui.LocalizationVersion(), c.version) << c.name;
        EXPECT_EQ(ui.GetText("loading_loading"), c.text) << c.name;
        EXPECT_EQ(ui.Language(), "en") << c.name;
        bool fellBack = c.version == 3;
        if (fellBack) {
            EXPECT_EQ(Cache(), BuiltIn) << c.name << ": the built-in copy replaces the cache";
            EXPECT_EQ(Preferences().GetString(UI::LocalizationPreference), "1.4.0") << c.name;
        } else {
            // Only the first case gets here, so c.cache is not null.
            EXPECT_EQ(Cache(), c.cache) << c.name << ": a usable cache is left alone";
        }
    }
}

TEST_F(LocalizationTest, SavedTextShowsAfterChangeLanguageAndTheLabelsOfClosedFormsFollow) {
    UI& ui = game.CreateUI("en");
    EXPECT_EQ(game.Text(FormId::Loading, "Group/SafeArea/Loading/Text"), "Loading");
    ui.SaveLocalization(Downloaded);
    EXPECT_EQ(ui.GetText("loading_loading"), "Loading") << "saving alone changes nothing on screen";
    EXPECT_EQ(Preferences().GetString(UI::LocalizationPreference), "1.4.0") << "the key is not touched";
    ui.ChangeLanguage("en");
    EXPECT_EQ(ui.LocalizationVersion(), 7);
    EXPECT_EQ(game.Text(FormId::Loading, "Group/SafeArea/Loading/Text"), "Fetching")
        << "a closed form's labels are refreshed too";
    EXPECT_EQ(Cache(), Downloaded) << "kept byte for byte";
}

TEST_F(LocalizationTest, AMissingLanguageOrKeyGivesEmptyTexts) {
    UI& ui = game.CreateUI("es");
    EXPECT_EQ(ui.GetText("loading_loading"), "Cargando");
    EXPECT_EQ(ui.GetText("button_ok"), "") << "a key the language lacks";
    EXPECT_EQ(ui.GetText("Loading_loading"), "") << "keys are case-sensitive";
    ui.ChangeLanguage("fr");
    EXPECT_EQ(ui.Language(), "fr");
    EXPECT_EQ(ui.LocalizationVersion(), 3);
    EXPECT_EQ(game.Text(FormId::Loading, "Group/SafeArea/Start/Text"), "");
    EXPECT_EQ(game.Text(FormId::Quit, "Group/SafeArea/DialogBox/Button_Yes/Text"), "");

    // A fallback to the built-in copy would show version 3 and "Loading", so 9 with an empty text
    // proves that the saved one was taken.
    ui.SaveLocalization(R"({"Version": 9})");
    ui.ChangeLanguage("en");
    EXPECT_EQ(ui.LocalizationVersion(), 9) << "a localization without Content still loads";
    EXPECT_EQ(ui.GetText("loading_loading"), "");
}

TEST_F(LocalizationTest, TheShippedLocalizationHasEveryTextTheScreensUse) {
    // With the two keys of SetUp's text still in place, the other text keys would come back empty.
    game.resources->texts.erase(UI::LocalizationResource);
    UI& ui = game.CreateUI("en");
    for (const char* key : TextKeys) EXPECT_NE(ui.GetText(key), "") << key;
}
