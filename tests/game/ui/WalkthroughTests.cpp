/*
 * Takes one UI from the loading screen through the menu, its popups and the result screen, and
 * ends as play closes the menu. Buttons are pressed with simulated clicks that fail when another
 * form lies on top, so a form that did not close shows up as a covered button later on. The stages
 * build on each other and cannot be reordered; the clock runs between them to let the fades
 * finish.
 */
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/UpdatePopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"

// A player's way through every form built so far, by clicks only, as the start-up drives them.
TEST_F(FormsTest, EveryFormOpensAndEachOfItsButtonsCanBeClicked) {
    UI& ui = game.CreateUI();
    ui.OpenForm(FormId::Loading);
    game.Open(FormId::Main);
    // The start button is made ready by a direct call, before the click on it below.
    ui.GetForm<LoadingScreen>(FormId::Loading)->UpdateButton(true);
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::Covered)
        << "under the loading screen";
    EXPECT_EQ(game.Click(FormId::Loading, "Group/SafeArea/Start"), ClickResult::Clicked);
    // Lets the loading screen fade away, as it would otherwise still cover the menu's buttons.
    game.app.RunFor(0.6);

    struct Step {
        FormId form;
        std::string path;
        FormId opens;  // None: closes the form it is on
    };
    const std::string box = "Group/SafeArea/DialogBox/";
    const std::string panel = "Group/SafeArea/Panel/";
    // The steps run in this order: the first opens the popup that the others click in. The icons
    // and the toggle name Settings as the form they open because the popup has to stay open after
    // them.
    for (const Step& s : {Step{FormId::Main, "Group/SafeArea/Header/Settings", FormId::Settings},
                          Step{FormId::Settings, panel + "AudioPanel/MusicIcon", FormId::Settings},
                          Step{FormId::Settings, panel + "AudioPanel/SoundIcon", FormId::Settings},
                          Step{FormId::Settings, panel + "NotificationsToggle", FormId::Settings},
                          Step{FormId::Settings, panel + "Close", FormId::None}}) {
        EXPECT_EQ(game.Click(s.form, s.path), ClickResult::Clicked) << s.path;
        game.app.RunFor(0.6);
        if (s.opens == FormId::None)
            EXPECT_FALSE(ui.IsFormOpen(s.form)) << s.path;
        else
            EXPECT_TRUE(ui.IsFormOpen(s.opens)) << s.path;
    }

    // Prepare sets what the popup shows and comes before the opening.
    ui.GetForm<UpdatePopup>(FormId::Update)->Prepare(false);
    game.Open(FormId::Update);
    // Yes leaves the popup open, which is why No can be clicked right after it.
    EXPECT_EQ(game.Click(FormId::Update, box + "Button_Yes"), ClickResult::Clicked);
    EXPECT_EQ(game.Click(FormId::Update, box + "Button_No"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    ui.GetForm<ErrorPopup>(FormId::Error)->Prepare(ErrorPopupMode::ClaimIncome);
    game.Open(FormId::Error);
    EXPECT_EQ(game.Click(FormId::Error, box + "Button_Ok"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    game.Open(FormId::Quit);
    EXPECT_EQ(game.Click(FormId::Quit, box + "Button_No"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    // One open form, the menu, means that the loading screen and the popups used so far have
    // closed.
    EXPECT_EQ(ui.GetOpenFormCount(), 1);
    EXPECT_TRUE(ui.IsFormOpen(FormId::Main));

    // The income popup, claimed with nothing due, and the result screen's way back.
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Income"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_TRUE(ui.IsFormOpen(FormId::Reward));
    EXPECT_EQ(game.Click(FormId::Reward, "Group/SafeArea/Frame/Claim"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_FALSE(ui.IsFormOpen(FormId::Reward));
    // The menu is closed by hand so that finding it open further down can be put down to the
    // result screen's return button.
    ui.CloseForm(FormId::Main);
    ui.GetForm<ResultScreen>(FormId::Result)->Prepare(1, nullptr);
    game.Open(FormId::Result);
    game.app.RunFor(1.1);
    EXPECT_EQ(game.Click(FormId::Result, "Group/SafeArea/Header/Settings"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_EQ(game.Click(FormId::Settings, panel + "Close"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_EQ(game.Click(FormId::Result, "Group/SafeArea/Return"), ClickResult::Clicked);
    // Twice the wait used for a single fade, as one screen leaves and another comes in.
    game.app.RunFor(1.2);
    EXPECT_TRUE(ui.IsFormOpen(FormId::Main)) << "back in the menu";
    EXPECT_FALSE(ui.IsFormOpen(FormId::Result));
    game.app.RunFor(0.6);

    // Play is clicked directly after Shop with no time run in between, while the menu can still be
    // reached.
    for (const char* button : {"Group/SafeArea/Shop", "Group/SafeArea/Play"})
        EXPECT_EQ(game.Click(FormId::Main, button), ClickResult::Clicked) << button;
    game.app.RunFor(1.1);
    EXPECT_FALSE(ui.IsFormOpen(FormId::Main)) << "play hands the screen over to matchmaking";
}
