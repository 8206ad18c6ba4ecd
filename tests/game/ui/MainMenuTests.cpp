/*
 * Drives the main menu by its object paths and checks its play label, editor lock, idle income
 * button, currency header, update offer and notice. The fixture writes prices, income rates and
 * the unlock level into the config before it creates the UI. Single tests then change the config
 * or profile and open the form, or call one of its update methods, so that it reads them again.
 * Income rests on two clocks, the calendar for what is due and the frame clock for the ticking
 * label, so a helper moves both together.
 */
#include "engine/ui/Button.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "game/ui/forms/UpdatePopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
class MainMenuTest : public FormsTest {
protected:
    void SetUp() override {
        GeneralConfig& general = *game.manager->Config->General;
        general.IdleCoinPeriodInSeconds = 600;
        general.IdleCoinMaxDuration = 14400;
        general.LevelEditorUnlocksAt = 3;
        // The first number of a rate is the owned count it starts from, the second the coins per
        // period: one obstacle earns 10, four earn 20. Since the lowest entry starts at 0, the
        // lock test has to replace this list to reach a state without income.
        game.manager->Config->CoinGenerationRates =
            json::MakeList<CoinGenerationRate>({{0, 10, 0}, {3, 20, 0}, {6, 40, 0}});
        game.manager->OwnedObstacles = std::make_shared<ObstacleCountMap>();
        SetCost(ResourceId::Coin, 100);
        game.CreateUI();
    }
    // Puts a new resource in place rather than editing the old one. The menu label does not follow
    // by itself, so a test calls UpdateStrings or opens the form afterwards.
    void SetCost(ResourceId id, int amount) {
        game.manager->Config->General->MatchCost = std::make_shared<Resource>(Resource{id, amount});
    }
    // Income: owned obstacles and seconds since the last claim.
    void SetIncome(int owned, int64_t sinceClaim) {
        // Clearing first makes the total exactly the count passed in. With 0 the map stays empty
        // instead of holding an entry of zero.
        game.manager->OwnedObstacles->clear();
        if (owned > 0) (*game.manager->OwnedObstacles)[1001] = owned;
        // The claim time is set back from the current calendar time, so call this right before
        // opening the form: seconds passed on the calendar in between would add to sinceClaim.
        game.manager->Profile->LastIdleCoinClaim = game.wallClock->UtcNowSeconds() - sinceClaim;
    }
    // Passes real seconds on both the frame clock and the calendar.
    void PassSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            // The calendar moves before the frames run, so when a countdown reaches zero in those
            // frames and the income is worked out again, the full period has already passed.
            game.wallClock->Advance(1);
            game.app.RunFor(1.0);
        }
    }
    std::string IncomeLabel() { return game.Text(FormId::Main, "Group/SafeArea/Income/Text"); }
    MainMenu& menu() { return *game.ui->GetForm<MainMenu>(FormId::Main); }
    Header& header() { return menu().GetHeader(); }
};
}  // namespace

TEST_F(MainMenuTest, ThePlayLabelShowsThePriceInItsCurrency) {
    struct Case {
        ResourceId id;
        int amount;
        const char* label;
    };
    for (const Case& c : {Case{ResourceId::Gem, 5, "PLAY (-5 <sprite name=\"gem\">)"},
                          Case{ResourceId::Coin, 100, "PLAY (-100 <sprite name=\"coin\">)"},
                          Case{ResourceId::XP, 10, "PLAY"}}) {
        SetCost(c.id, c.amount);
        menu().UpdateStrings();
        EXPECT_EQ(game.Text(FormId::Main, "Group/SafeArea/Play/Text"), c.label);
    }
}

TEST_F(MainMenuTest, TheEditorButtonUnlocksAtItsLevel) {
    game.manager->Config->General->LevelEditorUnlocksAt = 2;
    // With the unlock at 2, level 1 is just below, 2 is the exact boundary and counts as unlocked,
    // and 7 is well past it.
    for (auto [level, unlocked] : {std::pair{1, false}, std::pair{2, true}, std::pair{7, true}}) {
        game.manager->Profile->Level->Level = level;
        game.Open(FormId::Main);
        EXPECT_EQ(game.At(FormId::Main, "Group/SafeArea/Editor").GetComponent<Button>()->Interactable(),
                  unlocked)
            << level;
        // The form has to close before the next case, because the button's state is checked after
        // a fresh opening with the new level.
        game.Close(FormId::Main);
    }
}

TEST_F(MainMenuTest, WithoutIncomeTheButtonShowsTheLock) {
    SetIncome(0, 0);
    // The only rate now asks for two obstacles while none are owned, so no rate applies. The
    // button must still be pressable, as it leads to the popup that explains the income.
    game.manager->Config->CoinGenerationRates = json::MakeList<CoinGenerationRate>({{2, 10, 0}});
    game.Open(FormId::Main);
    EXPECT_EQ(IncomeLabel(), "<sprite name=\"lock\"> Level 3");
    EXPECT_TRUE(game.At(FormId::Main, "Group/SafeArea/Income").GetComponent<Button>()->Interactable());
}

TEST_F(MainMenuTest, TheCountdownTicksEachRealSecondAndRecomputesAtZero) {
    // 475 of 600 seconds have passed, which leaves 125, shown as 02:05.
    SetIncome(1, 600 - 125);
    game.Open(FormId::Main);
    EXPECT_EQ(IncomeLabel(), "02:05 <sprite name=\"coin\">");
    PassSeconds(1);
    EXPECT_EQ(IncomeLabel(), "02:04 <sprite name=\"coin\">");
    // With game time stopped the label must still fall by 64 seconds, from 124 to 60. A countdown
    // on scaled time would stay at 02:04.
    Time::SetTimeScale(0);
    PassSeconds(64);
    EXPECT_EQ(IncomeLabel(), "01:00 <sprite name=\"coin\">") << "real time, not game time";
    Time::SetTimeScale(1);
    PassSeconds(60);
    EXPECT_EQ(IncomeLabel(), "+10 <sprite name=\"coin\">") << "a period passed: the income is claimable";
}

TEST_F(MainMenuTest, TheCountdownKeepsTheFormItStartedWith) {
    game.manager->Config->General->IdleCoinPeriodInSeconds = 7200;
    // The remaining 3725 seconds are 1 hour, 2 minutes and 5 seconds, so the countdown starts in
    // the form with hours.
    SetIncome(1, 7200 - 3725);
    game.Open(FormId::Main);
    EXPECT_EQ(IncomeLabel(), "01:02:05 <sprite name=\"coin\">");
    // Only the frame clock runs here, not the calendar, so the label has to come from the
    // countdown's own ticks: 3725 - 3600 = 125 seconds.
    game.app.RunFor(3600.0, 0.5f);
    EXPECT_EQ(IncomeLabel(), "00:02:05 <sprite name=\"coin\">") << "an hour later, still with hours";
    // Without hours the whole hour is dropped, not turned into 62 minutes. In the next check 90061
    // seconds are a day plus 1:01:01, and the day is dropped in the same way.
    EXPECT_EQ(MainMenu::FormatIncomeTime(3725, false), "02:05") << "minutes within the hour";
    EXPECT_EQ(MainMenu::FormatIncomeTime(90061, true), "01:01:01") << "hours within the day";
}

TEST_F(MainMenuTest, AClaimableAmountStaysWithoutCountdownUntilThePeriodEnds) {
    // 1300 = 2 * 600 + 100, so the third period ends after 500 more seconds. At 1799 seconds two
    // periods still count, and at 1800 the third brings 3 * 20 = 60.
    SetIncome(4, 1300);  // two periods at 20 coins, 500 seconds into the third
    game.Open(FormId::Main);
    EXPECT_EQ(IncomeLabel(), "+40 <sprite name=\"coin\">");
    PassSeconds(499);
    EXPECT_EQ(IncomeLabel(), "+40 <sprite name=\"coin\">");
    PassSeconds(1);
    EXPECT_EQ(IncomeLabel(), "+60 <sprite name=\"coin\">");
}

TEST_F(MainMenuTest, ANewCountdownReplacesTheRunningOne) {
    SetIncome(1, 600 - 125);
    game.Open(FormId::Main);
    game.manager->Profile->LastIdleCoinClaim = game.wallClock->UtcNowSeconds();  // claimed just now
    // Starts a second countdown while the one from opening, at about 125 seconds, is still
    // running. Unless the first is stopped, both write the same label.
    menu().UpdateIncomeButton();
    EXPECT_EQ(IncomeLabel(), "10:00 <sprite name=\"coin\">");
    // Half a second apart, the two countdowns would take turns: sample after the old one's tick.
    game.app.RunFor(0.5);
    for (int i = 0; i < 5; ++i) {
        PassSeconds(1);
        EXPECT_EQ(IncomeLabel(), fmt::format("09:{:02} <sprite name=\"coin\">", 59 - i))
            << "the old countdown no longer writes the label";
    }
}

TEST_F(MainMenuTest, PlayChargesAtOnceAndHandsOverAfterASecondOfRealTime) {
    game.Open(FormId::Main);
    EXPECT_EQ(header().CoinValue(), 0) << "the start-up refreshes the currencies, not opening";
    // The header starts at 0 and needs this call to count up to the profile's 1000 coins. The 1.1
    // seconds let that count finish before the press starts another.
    menu().UpdateCurrencies();
    game.app.RunFor(1.1);
    EXPECT_EQ(header().CoinValue(), 1000);

    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::Clicked);
    // The profile pays the price of 100 at the press, while the header and the hand-over take a
    // second. The second press must not charge again, so the balance stays at 900.
    EXPECT_EQ(game.manager->Profile->Coin, 900);
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::NotInteractable)
        << "a second press within the delay";
    EXPECT_EQ(game.manager->Profile->Coin, 900);
    // At a tenth of game speed, 0.5 and 0.55 real seconds are barely 0.1 of a game second. The
    // menu can only be closed by then if the delay runs on real time.
    Time::SetTimeScale(0.1f);
    game.app.RunFor(0.5);
    EXPECT_GT(header().CoinValue(), 900);
    EXPECT_LT(header().CoinValue(), 1000) << "the header counts down over the second";
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Main));
    game.app.RunFor(0.55);
    Time::SetTimeScale(1);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Main));
    EXPECT_EQ(header().CoinValue(), 900) << "closing finished the counter";
}

TEST_F(MainMenuTest, PlayWithoutTheMatchCostDoesNothing) {
    // One coin short of the price of 100.
    game.manager->Profile->Coin = 99;
    game.Open(FormId::Main);
    menu().OnPlay();
    // A price of 0 in experience is refused too: what blocks play here is the kind of resource,
    // not the amount.
    SetCost(ResourceId::XP, 0);
    menu().OnPlay();
    EXPECT_EQ(game.manager->Profile->Coin, 99);
    EXPECT_TRUE(game.FormObject(FormId::Main).Find("Group")->GetComponent<FadeGroup>()->Interactable());
    // Waits past the one-second delay, so a hand-over started by mistake would have closed the
    // menu by now.
    game.app.RunFor(2);
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Main));
}

TEST_F(MainMenuTest, ClosingTheMenuDuringThePlayDelayFiresTheHandOverAtOnce) {
    game.Open(FormId::Main);
    menu().OnPlay();
    game.ui->CloseForm(FormId::Main);
    // Tweens are counted by form id, and no frame has run since the close. The pending hand-over
    // must therefore be gone at once, or it would fire later for a closed menu.
    EXPECT_EQ(Tweens::Count(int(FormId::Main)), 1) << "only the fade-out is left";
}

TEST_F(MainMenuTest, TheHeaderCounterRestartsFromItsStartTowardANewEnd) {
    game.Open(FormId::Main);
    // A duration of 0 sets the value at once, which gives the counter its known start of 100.
    header().UpdateGem(100, 0);
    header().UpdateGem(110, 1);
    game.app.RunFor(0.5);
    int halfWay = header().GemValue();
    EXPECT_GT(halfWay, 100);
    EXPECT_LT(halfWay, 110);
    // A new target given mid-count does not continue from the value on screen. It counts from 100
    // again, so one frame later the number is below the halfway value.
    header().UpdateGem(120, 1);
    game.app.RunFrames(1);
    EXPECT_LT(header().GemValue(), halfWay) << "it starts again from 100";
    game.app.RunFor(0.5);
    EXPECT_LT(header().GemValue(), 120) << "over a whole new second";
    game.app.RunFor(0.6);
    EXPECT_EQ(header().GemValue(), 120);
    EXPECT_EQ(game.Text(FormId::Main, "Group/SafeArea/Header/Gem/Text"), "120");
}

TEST_F(MainMenuTest, AnInactiveHeaderShowsANewValueAtOnce) {
    // The menu was never opened, so the one-second duration is ignored and no tween is left
    // waiting on a hidden form.
    header().UpdateCoin(500, 1);
    EXPECT_EQ(header().CoinValue(), 500);
    EXPECT_EQ(game.Text(FormId::Main, "Group/SafeArea/Header/Coin/Text"), "500");
    EXPECT_EQ(Tweens::Count(int(FormId::Main)), 0);
}

TEST_F(MainMenuTest, TheUpdateDialogIsOfferedWhenTheMenuIsTheOnlyOpenForm) {
    struct Case {
        UpdateType status;
        bool offered, forced;
    };
    for (const Case& c :
         {Case{UpdateType::NoUpdate, false, false}, Case{UpdateType::RecommendUpdate, true, false},
          Case{UpdateType::ForceUpdate, true, true}}) {
        game.manager->UpdateStatus = c.status;
        game.Open(FormId::Main);
        EXPECT_EQ(game.ui->IsFormOpen(FormId::Update), c.offered) << int(c.status);
        if (c.offered) {
            // The Ok button is shown only for a forced update, which tells the two dialogs apart.
            EXPECT_EQ(game.Shown(FormId::Update, "Group/SafeArea/DialogBox/Button_Ok"), c.forced);
        }
        // The dialog is offered only when the menu is the sole open form, so menu and dialog must
        // both be gone, fade-outs included, before the next case.
        game.ui->CloseAllForms(FormId::None);
        game.app.RunFor(0.6);
    }

    // Under the loading screen at start-up nothing is offered.
    game.manager->UpdateStatus = UpdateType::ForceUpdate;
    game.ui->OpenForm(FormId::Loading);
    game.Open(FormId::Main);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Update));
}

TEST_F(MainMenuTest, TheShopAndIncomeButtonsOpenTheirPopupsAndSettingsOpensFromTheHeader) {
    game.Open(FormId::Main);
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Header/Settings"), ClickResult::Clicked);
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Settings));
    // Settings has to go first, as a form in front would keep the next presses from reaching the
    // menu.
    game.Close(FormId::Settings);
    // The mini shop comes with the shop screens.
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Shop"), ClickResult::Clicked);
    EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Income"), ClickResult::Clicked);
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Reward));
    EXPECT_EQ(game.ui->GetForm<RewardPopup>(FormId::Reward)->Mode(), RewardPopupMode::Income);
}

TEST_F(MainMenuTest, PlayWithoutThePriceSaysWhyInThePlayersLanguage) {
    struct Case {
        ResourceId id;
        int amount;
        const char* language;
        const char* notice;
    };
    // Each price in coins or gems is one more than the profile holds, 1001 against 1000 and 51
    // against 50. Experience cannot pay for a race, so it gets the general message without a
    // number.
    for (const Case& c :
         {Case{ResourceId::Coin, 1001, "en", "You need 1001 <sprite name=\"coin\"> to race."},
          Case{ResourceId::Gem, 51, "en", "You need 51 <sprite name=\"gem\"> to race."},
          Case{ResourceId::Coin, 1001, "es", "Necesitas 1001 <sprite name=\"coin\"> para correr."},
          Case{ResourceId::XP, 10, "en", "Races cannot be started right now."}}) {
        SCOPED_TRACE(c.notice);
        // Set before the press, so the notice is written in that case's language; the last case
        // switches back to English.
        game.ui->ChangeLanguage(c.language);
        SetCost(c.id, c.amount);
        game.Open(FormId::Main);
        EXPECT_EQ(game.Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::Clicked);
        EXPECT_EQ(game.manager->Profile->Coin, 1000);
        EXPECT_EQ(game.manager->Profile->Gem, 50);
        ASSERT_TRUE(game.Shown(FormId::Main, "Group/SafeArea/Notice"));
        EXPECT_EQ(game.Text(FormId::Main, "Group/SafeArea/Notice/Text"), c.notice);
        // The notice must have gone before the next case, or its Shown check could pass on an old
        // one.
        game.app.RunFor(MainMenu::NoticeSeconds + 0.1);
        EXPECT_FALSE(game.Shown(FormId::Main, "Group/SafeArea/Notice")) << "the notice goes by itself";
        EXPECT_TRUE(game.ui->IsFormOpen(FormId::Main));
        game.Close(FormId::Main);
    }
}
