/*
 * Drives the error, quit, update and settings forms in the headless game and checks what they show
 * and what their controls do. DialogTest builds the UI before each test and reads elements by
 * path; SettingsTest adds readers for the audio meters, the scrollbars and the notification
 * toggle. A test puts a form into a state through Prepare, the audio object or the preferences,
 * opens it, then clicks and looks for the effect in the form, the shell, the audio or the stored
 * value. Time is virtual and advances when the app is run, so animations can be sampled at chosen
 * moments.
 */
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Scrollbar.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/Settings.hpp"
#include "game/ui/forms/UpdatePopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// Both prefixes end in a slash because element names are appended to them directly.
const std::string Box = "Group/SafeArea/DialogBox/";
const std::string AudioPanel = "Group/SafeArea/Panel/AudioPanel/";

class DialogTest : public FormsTest {
protected:
    // The fixture leaves game.ui null until CreateUI runs, and the helpers below need the forms.
    void SetUp() override { game.CreateUI(); }
    ErrorPopup& error() { return *game.ui->GetForm<ErrorPopup>(FormId::Error); }
    // Which of No, Yes and OK the form shows.
    std::string Buttons(FormId id) {
        // Joins the visible names in the fixed order No, Yes, Ok. Adding 7 to the pointer skips
        // "Button_", so No and Yes visible gives "No+Yes", and no visible button gives an empty
        // string.
        std::string shown;
        for (const char* b : {"Button_No", "Button_Yes", "Button_Ok"})
            if (game.Shown(id, Box + b)) shown += shown.empty() ? b + 7 : std::string("+") + (b + 7);
        return shown;
    }
    std::string Message(FormId id) { return game.Text(id, Box + "Text"); }
    Label& MessageLabel(FormId id) { return *game.At(id, Box + "Text").GetComponent<Label>(); }
};
}  // namespace

TEST_F(DialogTest, TheErrorPopupShowsEachModesMessageAndButtons) {
    // Connection is the one mode without a button, and the one whose text is aligned left and to
    // the midline.
    struct Case {
        ErrorPopupMode mode;
        const char* key;
        const char* buttons;
        HorizontalAlignment alignment;
        VerticalAlignment vertical;
    };
    for (const Case& c : {Case{ErrorPopupMode::Purchase, "error_popup_purchase_text", "Ok",
                               HorizontalAlignment::Center, VerticalAlignment::Middle},
                          Case{ErrorPopupMode::ClaimIncome, "error_popup_claim_income_text", "Ok",
                               HorizontalAlignment::Center, VerticalAlignment::Middle},
                          Case{ErrorPopupMode::Connection, "error_popup_connection_text", "",
                               HorizontalAlignment::Left, VerticalAlignment::Midline},
                          Case{ErrorPopupMode::ClaimPurchase, "error_popup_claim_purchase_text", "Ok",
                               HorizontalAlignment::Center, VerticalAlignment::Middle}}) {
        // The mode is prepared while the form is closed, so opening has to show the message and
        // buttons chosen beforehand.
        error().Prepare(c.mode);
        game.Open(FormId::Error);
        EXPECT_EQ(error().Mode(), c.mode);
        // Open runs 0.6 s, which is before the first dot of the Connection message, so the plain
        // text matches in that mode too.
        EXPECT_EQ(Message(FormId::Error), game.ui->GetText(c.key)) << c.key;
        EXPECT_EQ(Buttons(FormId::Error), c.buttons) << c.key;
        EXPECT_EQ(MessageLabel(FormId::Error).GetAlignment(), c.alignment) << c.key;
        EXPECT_EQ(MessageLabel(FormId::Error).GetVerticalAlignment(), c.vertical) << c.key;
        // Closing fully between cases matters because opening a form that is already open starts
        // nothing.
        game.Close(FormId::Error);
    }

    // None keeps the last message and buttons.
    error().Prepare(ErrorPopupMode::Purchase);
    error().Prepare(ErrorPopupMode::None);
    EXPECT_EQ(error().Mode(), ErrorPopupMode::None);
    game.Open(FormId::Error);
    EXPECT_EQ(Message(FormId::Error), game.ui->GetText("error_popup_purchase_text"));
    EXPECT_EQ(Buttons(FormId::Error), "Ok");
    EXPECT_EQ(game.Click(FormId::Error, Box + "Button_Ok"), ClickResult::Clicked);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Error));
}

TEST_F(DialogTest, TheConnectionMessageCountsDotsEveryHalfSecondWhileOpen) {
    error().Prepare(ErrorPopupMode::Connection);
    game.ui->OpenForm(FormId::Error);
    // Samples fall at 0.55, 1.05, 1.55, 2.05 and 2.55 s, so each lies a little after a half-second
    // step and not on it. The fifth expects no dots again, which shows the count wrapping after
    // three.
    game.app.RunFor(0.55);
    const std::string text = game.ui->GetText("error_popup_connection_text");
    for (const char* dots : {"", ".", "..", "...", ""}) {
        EXPECT_EQ(Message(FormId::Error), text + dots);
        game.app.RunFor(0.5);
    }
    game.Close(FormId::Error);
    // The text is taken after the fade-out, whatever number of dots it stopped at. The second that
    // follows is long enough for two more steps.
    std::string last = Message(FormId::Error);
    game.app.RunFor(1);
    EXPECT_EQ(Message(FormId::Error), last) << "no dots once closed";
}

TEST_F(DialogTest, LosingTheConnectionOverAnOpenPurchaseErrorChangesItWithoutDots) {
    error().Prepare(ErrorPopupMode::Purchase);
    game.Open(FormId::Error);
    // Preparing an open form changes its message and buttons at once, but the dots start with an
    // opening, and this form was opened as a purchase error.
    error().Prepare(ErrorPopupMode::Connection);
    game.ui->OpenForm(FormId::Error);  // already open: nothing starts
    const std::string text = game.ui->GetText("error_popup_connection_text");
    EXPECT_EQ(Buttons(FormId::Error), "");
    // Four half seconds cover a whole round of the dots, so a running animation would be caught
    // with at least one of them.
    for (int i = 0; i < 4; ++i) {
        game.app.RunFor(0.5);
        EXPECT_EQ(Message(FormId::Error), text);
    }
}

TEST_F(DialogTest, TheQuitPopupQuitsOnYesAndClosesOnNo) {
    game.Open(FormId::Quit);
    EXPECT_EQ(Message(FormId::Quit), game.ui->GetText("exit_popup_text"));
    EXPECT_EQ(game.Text(FormId::Quit, Box + "Button_No/Text"), game.ui->GetText("button_no"));
    EXPECT_EQ(game.Click(FormId::Quit, Box + "Button_No"), ClickResult::Clicked);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Quit));
    EXPECT_FALSE(game.app.QuitRequested());
    // The click closes the form without advancing time, so the fade-out is given the same 0.6 s
    // that Close uses before the form opens again.
    game.app.RunFor(0.6);
    game.Open(FormId::Quit);
    EXPECT_EQ(game.Click(FormId::Quit, Box + "Button_Yes"), ClickResult::Clicked);
    EXPECT_TRUE(game.app.QuitRequested());
}

TEST_F(DialogTest, AForcedUpdateCanOnlyOpenTheStoreAndARecommendedOneCanWait) {
    // The cast is unchecked. It relies on the headless services supplying a RecordingShell, whose
    // list of opened addresses stands in for a real browser or store.
    auto& shell = static_cast<RecordingShell&>(*game.app.Services().shell);
    UpdatePopup& update = *game.ui->GetForm<UpdatePopup>(FormId::Update);
    update.Prepare(true);
    game.Open(FormId::Update);
    EXPECT_EQ(Buttons(FormId::Update), "Ok");
    EXPECT_EQ(game.Text(FormId::Update, Box + "Button_Ok/Text"),
              game.ui->GetText("update_popup_button_download"));
    EXPECT_EQ(game.Click(FormId::Update, Box + "Button_Ok"), ClickResult::Clicked);
    ASSERT_EQ(shell.opened.size(), 1u);
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test.
    EXPECT_EQ(shell.opened[0].rfind("https://", 0), 0u) << shell.opened[0];
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Update)) << "the popup stays";

    // Prepared again while still open: the buttons switch from Ok to No and Yes without a new
    // opening.
    update.Prepare(false);
    EXPECT_EQ(Buttons(FormId::Update), "No+Yes");
    EXPECT_EQ(game.Text(FormId::Update, Box + "Button_No/Text"),
              game.ui->GetText("update_popup_button_later"));
    EXPECT_EQ(game.Click(FormId::Update, Box + "Button_Yes"), ClickResult::Clicked);
    // Yes adds a second address and leaves the popup open, which is why No can still be clicked to
    // close it.
    EXPECT_EQ(shell.opened.size(), 2u);
    EXPECT_EQ(game.Click(FormId::Update, Box + "Button_No"), ClickResult::Clicked);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Update));
}

namespace {
// Adds readers for the settings form. The prefix "Music" or "Sound" completes an element name, so
// Meter("Music") reads "MusicVolumeMeter/Fill" and Scroll("Music") finds "MusicScroll".
class SettingsTest : public DialogTest {
protected:
    bool MusicOn() { return game.Shown(FormId::Settings, AudioPanel + "MusicIcon/MusicOn"); }
    float Meter(const char* prefix) {
        return game.At(FormId::Settings, AudioPanel + prefix + "VolumeMeter/Fill")
            .GetComponent<Image>()
            ->FillAmount();
    }
    Scrollbar& Scroll(const char* prefix) {
        return *game.At(FormId::Settings, AudioPanel + prefix + "Scroll").GetComponent<Scrollbar>();
    }
    // The handle's position tells the toggle's state: 0 is off, and the handle's own width is on.
    float HandleX() {
        return game.At(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle/Handle")
            .GetComponent<RectTransform>()
            ->AnchoredPosition()
            .x;
    }
    IPreferences& Preferences() { return *game.app.Services().preferences; }
};
}  // namespace

TEST_F(SettingsTest, OpeningShowsTheStoredAudioAndNotificationState) {
    // All of this is set before opening, since the form has to pick up existing state. Sound is
    // muted before it gets 0.3, and that 0.3 must not appear in its meter.
    game.audio->SetVolume("music", 0.8f);
    game.audio->SetMute("sound", true);
    game.audio->SetVolume("sound", 0.3f);
    Preferences().SetInt("notification", 0);
    game.Open(FormId::Settings);
    EXPECT_TRUE(MusicOn());
    EXPECT_FALSE(game.Shown(FormId::Settings, AudioPanel + "SoundIcon/SoundOn"));
    EXPECT_FLOAT_EQ(Meter("Music"), 0.8f);
    EXPECT_FLOAT_EQ(Scroll("Music").Value(), 0.8f);
    EXPECT_FLOAT_EQ(Meter("Sound"), 0) << "a muted group reports no volume";
    EXPECT_FLOAT_EQ(game.audio->GetVolume("music"), 0.8f) << "showing the value sets nothing";
    EXPECT_EQ(HandleX(), 0);
    EXPECT_EQ(game.Text(FormId::Settings, "Group/SafeArea/Panel/NotificationsText"), "Notifications:");
    EXPECT_EQ(game.Text(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle/On"), "On");
    EXPECT_EQ(game.Text(FormId::Settings, "Group/SafeArea/Panel/Close/Text"), "Close");
    // The name is empty because the fixture's profile is given none, and the version is the
    // default argument of Game.
    EXPECT_EQ(game.Text(FormId::Settings, "Group/SafeArea/Panel/Info"), "Username: \nVersion: 1.4.0");
}

TEST_F(SettingsTest, MutingKeepsTheVolumeBarAndUnmutingRestoresTheOnPicture) {
    game.audio->SetVolume("music", 0.6f);
    game.Open(FormId::Settings);
    EXPECT_EQ(game.Click(FormId::Settings, AudioPanel + "MusicIcon"), ClickResult::Clicked);
    EXPECT_TRUE(game.audio->GetMute("music"));
    EXPECT_FALSE(MusicOn());
    // The meter and the scrollbar are compared with the volume the audio reports after muting, not
    // with the 0.6 set above.
    EXPECT_FLOAT_EQ(Meter("Music"), game.audio->GetVolume("music"));
    EXPECT_FLOAT_EQ(Scroll("Music").Value(), game.audio->GetVolume("music"));
    EXPECT_EQ(game.Click(FormId::Settings, AudioPanel + "MusicIcon"), ClickResult::Clicked);
    EXPECT_FALSE(game.audio->GetMute("music"));
    EXPECT_TRUE(MusicOn());
    EXPECT_FALSE(game.audio->GetMute("sound")) << "the other group is untouched";
}

TEST_F(SettingsTest, TheScrollbarSetsTheVolumeWhileItMovesClampedToItsRange) {
    game.Open(FormId::Settings);
    // Moving the scrollbar has to reach both the audio and the meter without any further call on
    // the form.
    Scroll("Sound").SetValue(0.25f);
    EXPECT_FLOAT_EQ(game.audio->GetVolume("sound"), 0.25f);
    EXPECT_FLOAT_EQ(Meter("Sound"), 0.25f);
    Settings& settings = *game.ui->GetForm<Settings>(FormId::Settings);
    // The handler is called directly so that it receives values outside 0 to 1: 1.7 becomes 1 and
    // -0.2 becomes 0, in the audio as well as in the meter.
    for (auto [reported, used] : {std::pair{1.7f, 1.0f}, std::pair{-0.2f, 0.0f}}) {
        settings.OnMusicVolumeChanged(reported);
        EXPECT_FLOAT_EQ(game.audio->GetVolume("music"), used) << reported;
        EXPECT_FLOAT_EQ(Meter("Music"), used) << reported;
    }
}

TEST_F(SettingsTest, TogglingNotificationsTwiceComesBackToTheStart) {
    game.Open(FormId::Settings);
    // The width is read from the live element, so the expected "on" position follows the layout
    // instead of a fixed number.
    float width = game.At(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle/Handle")
                      .GetComponent<RectTransform>()
                      ->GetRect()
                      .width;
    EXPECT_EQ(HandleX(), width) << "on when never set";
    EXPECT_EQ(game.Click(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle"), ClickResult::Clicked);
    // The fallback of -1 tells a stored 0 apart from a value that was never written.
    EXPECT_EQ(Preferences().GetInt("notification", -1), 0);
    EXPECT_EQ(HandleX(), 0);
    EXPECT_EQ(game.Click(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle"), ClickResult::Clicked);
    EXPECT_EQ(Preferences().GetInt("notification", -1), 1);
    EXPECT_EQ(HandleX(), width);

    // An odd stored value counts as off; the next toggle turns reminders on.
    game.Close(FormId::Settings);
    // Written while the form is closed, so the next opening has to read it.
    Preferences().SetInt("notification", 7);
    game.Open(FormId::Settings);
    EXPECT_EQ(HandleX(), 0);
    game.Click(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle");
    EXPECT_EQ(Preferences().GetInt("notification", -1), 1);

    EXPECT_EQ(game.Click(FormId::Settings, "Group/SafeArea/Panel/Close"), ClickResult::Clicked);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Settings));
}
