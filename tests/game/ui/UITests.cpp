/*
 * Checks how the UI object opens, closes, finds and stacks its forms, and how it looks up icons.
 * Opening counts at once while the fade runs on the app's clock, so the tests either look straight
 * after a call or run the clock to a chosen point of the fade. OpenForm and CloseForm return with
 * the fade just begun, whereas the fixture's Open leaves the form fully shown. Several tests turn
 * on one order: a fade still running is completed before the opposite one starts.
 */
#include "engine/ui/RectTransform.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// Builds a UI along with the fixture object. GoogleTest makes a new fixture for each test, so open
// forms and counts do not carry over.
class FormManagerTest : public FormsTest {
protected:
    // The initializer may use game because the base class that holds it is constructed first.
    UI& ui = game.CreateUI();
};

// Counts the activations of the object it sits on.
class ActivationProbe final : public Behaviour {
public:
    // Kept apart so that a deactivation followed by an activation within one call is still
    // visible, although the object looks active before and after.
    int enables = 0, disables = 0;

protected:
    void OnEnable() override { ++enables; }
    void OnDisable() override { ++disables; }
};
}  // namespace

TEST_F(FormManagerTest, EveryFormStartsClosedInvisibleAndInactiveWithItsOwnId) {
    // The UI just created is also the one reached through the shared instance.
    EXPECT_EQ(UI::Instance.Get(), &ui);
    for (FormId id : {FormId::Loading, FormId::Main, FormId::Update, FormId::Error, FormId::Quit,
                      FormId::Settings, FormId::Result, FormId::Reward}) {
        Form* form = ui.FindForm(id);
        ASSERT_TRUE(form) << int(id);
        EXPECT_EQ(form->GetId(), id);
        EXPECT_FALSE(form->IsOpen()) << int(id);
        EXPECT_FALSE(form->GetGameObject().ActiveSelf()) << int(id);
        // Zero opacity is where a first fade-in has to begin; a form left at 1 would flash up when
        // activated.
        EXPECT_EQ(game.Opacity(id), 0) << int(id);
    }
    EXPECT_EQ(ui.GetOpenFormCount(), 0);
}

TEST_F(FormManagerTest, OpenCountsFromTheFirstStepAndCloseStopsCountingAtOnce) {
    ui.OpenForm(FormId::Main);
    EXPECT_TRUE(ui.IsFormOpen(FormId::Main));
    EXPECT_EQ(ui.GetOpenFormCount(), 1) << "open during the fade-in";
    // The group on this child holds both the opacity and the switch for input, so one object shows
    // how far a fade has come and whether clicks count.
    FadeGroup& group = *game.FormObject(FormId::Main).Find("Group")->GetComponent<FadeGroup>();
    // Lands inside the fade. The further 0.35 makes 0.6 seconds in total, which is past its end.
    game.app.RunFor(0.25);
    EXPECT_GT(group.Alpha(), 0);
    EXPECT_LT(group.Alpha(), 1);
    EXPECT_FALSE(group.Interactable()) << "input waits for the fade-in";
    game.app.RunFor(0.35);
    EXPECT_EQ(group.Alpha(), 1);
    EXPECT_TRUE(group.Interactable());

    ui.CloseForm(FormId::Main);
    EXPECT_EQ(ui.GetOpenFormCount(), 0) << "closed from the first step of Close";
    // Input goes off at the start of closing, not at its end, so a form on its way out takes no
    // more clicks.
    EXPECT_FALSE(group.Interactable());
    EXPECT_TRUE(game.FormObject(FormId::Main).ActiveSelf()) << "still fading out";
    game.app.RunFor(0.6);
    EXPECT_EQ(group.Alpha(), 0);
    EXPECT_FALSE(game.FormObject(FormId::Main).ActiveSelf());
}

TEST_F(FormManagerTest, OpeningAnOpenFormRunsNothingAgain) {
    game.Open(FormId::Settings);
    // Changed behind the popup's back: a second preparation would show it.
    game.app.Services().preferences->SetInt("notification", 0);
    // The handle's position reflects the notification setting as read during preparation. Since
    // the stored value has just changed, an unchanged position proves that the second OpenForm did
    // not prepare the popup again.
    auto& handle = *game.At(FormId::Settings, "Group/SafeArea/Panel/NotificationsToggle/Handle")
                        .GetComponent<RectTransform>();
    float before = handle.AnchoredPosition().x;
    ui.OpenForm(FormId::Settings);
    EXPECT_EQ(handle.AnchoredPosition().x, before);
    EXPECT_EQ(game.Opacity(FormId::Settings), 1) << "no fade restarts";
    // Tweens are counted under the form's id; zero means that no fade of this form is running.
    EXPECT_EQ(Tweens::Count(int(FormId::Settings)), 0);
}

TEST_F(FormManagerTest, ReopeningDuringTheFadeOutFinishesItAndFadesInFromZero) {
    game.Open(FormId::Error);
    // Sits on the form's root, so it sees the whole form being switched off and on.
    auto* probe = game.FormObject(FormId::Error).AddComponent<ActivationProbe>();
    ui.CloseForm(FormId::Error);
    game.app.RunFor(0.2);
    EXPECT_GT(game.Opacity(FormId::Error), 0);

    // Taken just before the reopen, so the check does not depend on how many activations came
    // before it.
    int enables = probe->enables;
    ui.OpenForm(FormId::Error);
    // Nothing runs the clock between OpenForm and this check: the call itself finishes the old
    // fade, deactivates the tree and activates it again.
    EXPECT_EQ(probe->disables, 1) << "the fade-out's completion deactivated the tree";
    EXPECT_EQ(probe->enables, enables + 1) << "and the reopen activated it again at once";
    EXPECT_EQ(game.Opacity(FormId::Error), 0) << "the fade-in starts from 0";
    EXPECT_TRUE(ui.IsFormOpen(FormId::Error));
    game.app.RunFor(0.6);
    EXPECT_EQ(game.Opacity(FormId::Error), 1);
}

TEST_F(FormManagerTest, ClosingDuringTheFadeInRunsItsCompletionFirst) {
    ui.OpenForm(FormId::Main);
    game.app.RunFor(0.1);
    // The fade-in is cut off after 0.1 seconds. Its completion switches input on, so it has to run
    // before Close switches input off; in the other order a closing form would accept clicks.
    ui.CloseForm(FormId::Main);
    FadeGroup& group = *game.FormObject(FormId::Main).Find("Group")->GetComponent<FadeGroup>();
    EXPECT_FALSE(group.Interactable()) << "made interactable by the finished fade-in, then not by Close";
    game.app.RunFor(0.6);
    EXPECT_FALSE(game.FormObject(FormId::Main).ActiveSelf());
}

TEST_F(FormManagerTest, CloseAllFormsKeepsOnlyTheExcludedOneAndNoneClosesEverything) {
    // No clock runs here, so the three forms are still fading in when they are closed; the count
    // follows the calls, not the fades.
    for (FormId id : {FormId::Loading, FormId::Main, FormId::Settings}) ui.OpenForm(id);
    ui.CloseAllForms(FormId::Loading);
    EXPECT_TRUE(ui.IsFormOpen(FormId::Loading));
    EXPECT_FALSE(ui.IsFormOpen(FormId::Main));
    EXPECT_FALSE(ui.IsFormOpen(FormId::Settings));
    EXPECT_EQ(ui.GetOpenFormCount(), 1);
    // None is the id of no form, so nothing is spared, not even the loading screen kept above.
    ui.CloseAllForms(FormId::None);
    EXPECT_EQ(ui.GetOpenFormCount(), 0);
}

TEST_F(FormManagerTest, UnknownIdsAndWrongClassesAreHarmless) {
    // An id without a form is ignored by open and close alike, and queries answer false or null.
    ui.OpenForm(FormId::Shop);  // built with the shop screens, not here
    ui.CloseForm(FormId::Shop);
    EXPECT_FALSE(ui.IsFormOpen(FormId::Shop));
    EXPECT_FALSE(ui.IsFormOpen(FormId::None));
    // The form exists but has another class than the one asked for; the result is null rather than
    // a wrongly typed pointer.
    EXPECT_EQ(ui.GetForm<MainMenu>(FormId::Loading), nullptr);
    EXPECT_EQ(ui.GetForm<MainMenu>(FormId::Shop), nullptr);
    EXPECT_NE(ui.GetForm<LoadingScreen>(FormId::Loading), nullptr);
    // The menu exists but was never opened. Closing it must not take the count below 0.
    ui.CloseForm(FormId::Main);
    EXPECT_EQ(ui.GetOpenFormCount(), 0);
}

TEST_F(FormManagerTest, IconsAreFoundByExactKeyOrGiveTheMissingIcon) {
    struct Case {
        int obstacle;
        const char* sprite;
    };
    // 1011 still has an icon and 1012 does not, which marks the end of the known keys. 5 is not
    // completed to 1005: the number must match as a whole.
    for (const Case& c : {Case{1005, "obstacle_1005"}, Case{1001, "obstacle_1001"},
                          Case{1011, "obstacle_1011"}, Case{1012, "missing"}, Case{5, "missing"}})
        EXPECT_EQ(ui.GetObstacleIcon(c.obstacle), c.sprite) << c.obstacle;
    EXPECT_EQ(ui.GetShopIcon("coin_1"), "shop_coin_1");
    EXPECT_EQ(ui.GetShopIcon("bundle_0"), "shop_bundle_0");
    EXPECT_EQ(ui.GetShopIcon("Coin_1"), "missing") << "keys are case-sensitive";
    EXPECT_EQ(ui.GetShopIcon(""), "missing");
}

TEST_F(FormManagerTest, LoadingDrawsAboveTheMenuAndPopupsAboveTheScreens) {
    // Later siblings draw over earlier ones.
    auto order = [&](FormId id) { return ui.FindForm(id)->GetGameObject().SiblingIndex(); };
    EXPECT_GT(order(FormId::Loading), order(FormId::Main));
    // These popups must cover the menu and the loading screen alike, since siblings with a higher
    // index are drawn later.
    for (FormId popup : {FormId::Settings, FormId::Update, FormId::Quit, FormId::Error}) {
        EXPECT_GT(order(popup), order(FormId::Main)) << int(popup);
        EXPECT_GT(order(popup), order(FormId::Loading)) << int(popup);
    }
    EXPECT_GT(order(FormId::Error), order(FormId::Settings)) << "errors show over every popup";
    // The result screen covers the race's screens and lies under the loading screen of the way
    // back; the reward popup opens over it and over the main menu, and a failed claim's error
    // over the popup.
    EXPECT_GT(order(FormId::Result), order(FormId::Matchmaking));
    // With the check above, this puts the result screen between matchmaking and loading.
    EXPECT_LT(order(FormId::Result), order(FormId::Loading));
    EXPECT_GT(order(FormId::Reward), order(FormId::Result));
    EXPECT_GT(order(FormId::Reward), order(FormId::Loading));
    EXPECT_LT(order(FormId::Reward), order(FormId::Settings));
    EXPECT_GT(order(FormId::Error), order(FormId::Reward));
}

TEST_F(FormManagerTest, AnOpenPopupShieldsTheScreenBelowFromThePointer) {
    game.manager->Profile->Coin = 0;  // play would do nothing visible anyway; the hit is the point
    game.Open(FormId::Main);
    game.Open(FormId::Quit);
    // The pointer is aimed at the menu's button, but the popup's tree takes the hit first.
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Shop"), ClickResult::Covered);
    game.Close(FormId::Quit);
    // The same click goes through once the popup is closed, so the popup was what covered the
    // button.
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Shop"), ClickResult::Clicked);
}
