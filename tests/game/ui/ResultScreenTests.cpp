/*
 * Checks the result screen after a race: which panel a rank gets, the level arithmetic, the timed
 * run of counters, experience bar and buttons, the level-up popup and what leaving writes to the
 * profile. Prepare takes rank and rewards and has to come before the form opens. Timed tests then
 * measure from the end of the fade-in, looking just before and just after each step's boundary.
 * Winnings reach the profile only when the player leaves, while level rewards are granted by the
 * popup's claim.
 */
#include <cmath>

#include "engine/core/Time.hpp"
#include "engine/ui/Image.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// Object paths below the form's root. The text and image lookups find nodes by these strings, so
// they must match the form's hierarchy.
const char* const WinText = "Group/SafeArea/WinPanel/Text";
const char* const LoseText = "Group/SafeArea/LosePanel/Text";
const char* const GemText = "Group/SafeArea/Gem/Text";
const char* const CoinText = "Group/SafeArea/Coin/Text";
const char* const LevelText = "Group/SafeArea/Level/Text";
const char* const Bar = "Group/SafeArea/Level/XpBar/XpFillBar";

// Lets a braced list be passed where a shared list is needed. An empty pair of braces gives an
// empty list, which is not the same as the nullptr the first test passes.
json::List<Resource> Rewards(std::initializer_list<Resource> rewards) {
    return json::MakeList<Resource>(rewards);
}

// Levels left at 100, 250 and 500 experience; leaving each pays coins, gems and obstacles.
class ResultScreenTest : public FormsTest {
protected:
    void SetUp() override {
        GameConfig& config = *game.manager->Config;
        config.PlayerLevels = json::MakeList<PlayerLevel>({
            {1, 100, Rewards({{ResourceId::Coin, 150}, {ResourceId::Gem, 2}, {ResourceId::Obstacle_3, 1}})},
            {2, 250,
             Rewards({{ResourceId::Coin, 200}, {ResourceId::Obstacle_4, 1}, {ResourceId::Obstacle_3, 1}})},
            {3, 500, Rewards({{ResourceId::Gem, 5}})},
        });
        // 90 experience is 10 short of the first threshold, so small rewards decide whether a test
        // levels up.
        SetProfileLevel(90, 1);
        game.manager->OwnedObstacles = std::make_shared<ObstacleCountMap>(ObstacleCountMap{{1001, 2}});
        game.CreateUI();
    }
    // Overwrites the record the profile already points to, so code holding that record sees the
    // change too.
    void SetProfileLevel(int xp, int level) { *game.manager->Profile->Level = ProfileLevel{xp, level}; }
    ResultScreen& screen() { return *game.ui->GetForm<ResultScreen>(FormId::Result); }
    RewardPopup& popup() { return *game.ui->GetForm<RewardPopup>(FormId::Reward); }
    // Prepares and opens the screen as the match controller does, and lets the fade-in end:
    // the screen's own sequence starts from there.
    void Show(int rank, const json::List<Resource>& rewards) {
        screen().Prepare(rank, rewards);
        game.ui->OpenForm(FormId::Result);
        game.app.RunUntil([&] { return game.Opacity(FormId::Result) >= 1; }, 1);
        // The sequence is timed on unscaled time from this frame. Starting at OpenForm instead
        // would add the fade-in to all the times tests pass to RunTo.
        _start = Time::UnscaledTime();
    }
    // Runs on to the first frame t seconds or more after the sequence began.
    void RunTo(double t) {
        // t counts from the start of the sequence, not from the previous call, so calls must go up
        // in time. The run stops on a whole frame and can land slightly past t, which is why tests
        // use times such as 1.97 and 5.03 instead of the exact boundary.
        game.app.RunUntil([&] { return Time::UnscaledTime() - _start >= t; }, t + 1);
    }
    Image& bar() { return *game.At(FormId::Result, Bar).GetComponent<Image>(); }
    bool Interactable() { return game.At(FormId::Result, "Group").GetComponent<FadeGroup>()->Interactable(); }
    // Reads only the return button's x scale, as the stand for both buttons coming in.
    float ButtonScale() {
        return game.At(FormId::Result, "Group/SafeArea/Return").GetTransform().LocalScale().x;
    }
    // The text must begin with digits: std::stoi throws on anything else, which fails the test.
    int Number(const char* path) { return std::stoi(game.Text(FormId::Result, path)); }

private:
    double _start = 0;
};
}  // namespace

TEST_F(ResultScreenTest, ThePlaceShowsOnTheWinOrTheLosePanel) {
    struct Case {
        int rank;
        bool win;
        const char* text;
    };
    for (const Case& c :
         {Case{1, true, "1st place!"}, Case{2, true, "2nd place!"}, Case{3, false, "Better luck next time"},
          Case{4, false, "Better luck next time"}, Case{0, false, "Better luck next time"}}) {
        // No rewards are needed to choose the panel, and a null list must be accepted. Rank 0 is
        // no valid place and falls to the losing side together with 3 and 4.
        screen().Prepare(c.rank, nullptr);
        game.Open(FormId::Result);
        EXPECT_EQ(game.Shown(FormId::Result, "Group/SafeArea/WinPanel"), c.win) << c.rank;
        EXPECT_EQ(game.Shown(FormId::Result, "Group/SafeArea/LosePanel"), !c.win) << c.rank;
        EXPECT_EQ(game.Text(FormId::Result, c.win ? WinText : LoseText), c.text) << c.rank;
        game.Close(FormId::Result);
    }
}

// Experience is a running total; a level is left at its entry's threshold.
TEST_F(ResultScreenTest, TheNewLevelAndTheBarFollowTheThresholds) {
    struct Case {
        ProfileLevel before;
        int xp;
        ProfileLevel after;
        float fillBefore, fillAfter;
    };
    for (const Case& c : {
             // A level's bar covers the span from the previous threshold to its own. At 110 that
             // is (110 - 100) / (250 - 100) = 10 / 150; at 290 two thresholds are passed at once
             // and the bar shows (290 - 250) / (500 - 250) = 40 / 250.
             Case{{90, 1}, 20, {110, 2}, 0.9f, 10.0f / 150}, Case{{90, 1}, 200, {290, 3}, 0.9f, 40.0f / 250},
             Case{{90, 1}, 5, {95, 1}, 0.9f, 0.95f},
             Case{{90, 1}, 410, {500, 4}, 0.9f, 1},  // past the last threshold: the bar stays full
             Case{{480, 3}, 1000, {1480, 4}, 0.92f, 1},
             Case{{60, 3}, 10, {70, 3}, 0, 0},    // a level is never taken away; below its range the bar is
                                                  // empty
             Case{{0, 0}, 50, {50, 1}, 0, 0.5f},  // a record without a level counts as level 1
         }) {
        ProfileLevel after = ResultScreen::CalculateNewLevel(c.before, c.xp);
        EXPECT_EQ(after.XP, c.after.XP) << c.before.XP << " + " << c.xp;
        EXPECT_EQ(after.Level, c.after.Level) << c.before.XP << " + " << c.xp;
        EXPECT_NEAR(ResultScreen::CalculateFillAmount(c.before), c.fillBefore, 1e-4) << c.before.XP;
        EXPECT_NEAR(ResultScreen::CalculateFillAmount(after), c.fillAfter, 1e-4) << after.XP;
    }
    // Thresholds that do not rise give a full bar rather than a division by zero.
    (*game.manager->Config->PlayerLevels)[1].XpToNextLevel = 100;
    EXPECT_EQ(ResultScreen::CalculateFillAmount({100, 2}), 1);
    // Without a level table the experience still adds up, but the level stays where it was and the
    // bar is full.
    game.manager->Config->PlayerLevels = nullptr;
    EXPECT_EQ(ResultScreen::CalculateNewLevel({10, 1}, 5).Level, 1);
    EXPECT_EQ(ResultScreen::CalculateFillAmount({15, 1}), 1);
}

// Rank 2 with rewards {Coin 30, XP 40} from 150 experience at level 2: no gems, the coins
// count up over two seconds, then the bar moves within the level for two more, then the
// buttons come in.
TEST_F(ResultScreenTest, CoinsCountUpThenTheBarMovesThenTheButtonsComeIn) {
    SetProfileLevel(150, 2);
    // 150 + 40 = 190 stays below 250, so the bar goes from 50 / 150 to 90 / 150 and no level-up
    // popup may appear.
    Show(2, Rewards({{ResourceId::Coin, 30}, {ResourceId::XP, 40}}));
    EXPECT_FALSE(game.Shown(FormId::Result, "Group/SafeArea/Gem"));
    EXPECT_TRUE(game.Shown(FormId::Result, "Group/SafeArea/Coin"));
    EXPECT_EQ(game.Text(FormId::Result, LevelText), "Level 2");
    EXPECT_NEAR(bar().FillAmount(), 50.0f / 150, 1e-4);
    EXPECT_FALSE(Interactable());
    // The buttons wait at a scale of 0.001 rather than 0, and input stays off until they are fully
    // in.
    EXPECT_NEAR(ButtonScale(), 0.001f, 1e-6);

    RunTo(1);
    EXPECT_GT(Number(CoinText), 0);
    EXPECT_LT(Number(CoinText), 30);
    EXPECT_NEAR(bar().FillAmount(), 50.0f / 150, 1e-4) << "the bar waits for the counters";
    RunTo(1.97);
    // At a steady pace 30 coins over two seconds would not have reached 30 yet, so this also needs
    // the counter to slow into its end value.
    EXPECT_EQ(Number(CoinText), 30);
    RunTo(3);
    EXPECT_GT(bar().FillAmount(), 50.0f / 150);
    EXPECT_NEAR(ButtonScale(), 0.001f, 1e-6);
    RunTo(3.97);
    EXPECT_NEAR(bar().FillAmount(), 90.0f / 150, 1e-4);
    EXPECT_NEAR(ButtonScale(), 0.001f, 1e-6);
    EXPECT_FALSE(Interactable());
    RunTo(5.03);
    EXPECT_NEAR(ButtonScale(), 1, 1e-4);
    EXPECT_TRUE(Interactable());
    EXPECT_EQ(game.Text(FormId::Result, LevelText), "Level 2");
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward));
}

// Coins and a level-up: counters 0 to 2 s, bar full 2 to 3 s, empty 3 to 4 s, the new level's
// bar 4 to 5 s (the level-up popup opens at 5 s), buttons 5 to 6 s, input at 6 s.
TEST_F(ResultScreenTest, ALevelUpFillsTheBarEmptiesItBackwardsAndOpensTheLevelUpPopup) {
    // 90 + 20 = 110 passes the threshold of 100, so the bar needs three moves: 0.9 to 1, 1 to 0,
    // then 0 to 10 / 150.
    Show(1, Rewards({{ResourceId::Coin, 200}, {ResourceId::Gem, 5}, {ResourceId::XP, 20}}));
    EXPECT_NEAR(bar().FillAmount(), 0.9f, 1e-4);
    RunTo(1.97);
    EXPECT_EQ(Number(GemText), 5);
    EXPECT_EQ(Number(CoinText), 200);
    EXPECT_NEAR(bar().FillAmount(), 0.9f, 1e-4);
    RunTo(2.97);
    EXPECT_NEAR(bar().FillAmount(), 1, 1e-3);
    // The label must keep the old level while the bar fills and drains. It changes only when the
    // new level's bar starts, together with the fill direction.
    EXPECT_EQ(game.Text(FormId::Result, LevelText), "Level 1");
    RunTo(3.5);
    EXPECT_FALSE(bar().FillClockwise()) << "it drains backwards";
    RunTo(3.97);
    EXPECT_NEAR(bar().FillAmount(), 0, 1e-3);
    RunTo(4.1);
    EXPECT_EQ(game.Text(FormId::Result, LevelText), "Level 2");
    EXPECT_TRUE(bar().FillClockwise());
    RunTo(4.97);
    EXPECT_NEAR(bar().FillAmount(), 10.0f / 150, 1e-3);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward));
    RunTo(5.03);
    ASSERT_TRUE(game.ui->IsFormOpen(FormId::Reward));
    EXPECT_EQ(popup().Mode(), RewardPopupMode::Levelup);
    RunTo(5.97);
    EXPECT_FALSE(Interactable());
    RunTo(6.03);
    // Input returns to the result screen although the popup is open. The press is stopped by the
    // popup lying in front, hence Covered and not NotInteractable.
    EXPECT_TRUE(Interactable());
    EXPECT_EQ(game.Click(FormId::Result, "Group/SafeArea/Return"), ClickResult::Covered)
        << "the level-up popup is in front";
}

// The popup sums the rewards of every level left: entry 0 for level 1 to 2, entries 0 and 1
// for level 1 to 3, and only the obstacle met first is shown.
TEST_F(ResultScreenTest, TheLevelUpPopupShowsAndGrantsTheLevelsLeft) {
    struct Case {
        ProfileLevel reached;
        const char* reward;
        const char* obstacleCount;
        int coins, gems;
        ObstacleCountMap owned;
    };
    for (const Case& c : {
             Case{{110, 2},
                  "+2 <sprite name=\"gem\">  +150 <sprite name=\"coin\">",
                  "+1",
                  150,
                  2,
                  {{1001, 2}, {1003, 1}}},
             Case{{290, 3},
                  "+2 <sprite name=\"gem\">  +350 <sprite name=\"coin\">",
                  "+2",
                  350,
                  2,
                  {{1001, 2}, {1003, 2}, {1004, 1}}},
         }) {
        // The claim in the previous case raised level, balances and obstacles, so all of them are
        // put back.
        SetProfileLevel(90, 1);
        game.manager->Profile->Coin = 1000;
        game.manager->Profile->Gem = 50;
        *game.manager->OwnedObstacles = ObstacleCountMap{{1001, 2}};
        // The experience won is the gap from 90 to the level reached, 20 or 200, so the screen and
        // the popup speak of the same level-up.
        screen().Prepare(1, Rewards({{ResourceId::XP, c.reached.XP - 90}}));
        game.Open(FormId::Result);
        // The mode is set before opening, since it decides what the popup shows.
        popup().SetLevelupMode(c.reached);
        game.Open(FormId::Reward);
        const std::string frame = "Group/SafeArea/Frame/";
        EXPECT_EQ(game.Text(FormId::Reward, frame + "Title"), "Level Up");
        EXPECT_EQ(game.Text(FormId::Reward, frame + "Reward"), c.reward);
        EXPECT_FALSE(game.Shown(FormId::Reward, frame + "Desc"));
        EXPECT_EQ(game.At(FormId::Reward, frame + "Reward/Obstacle").GetComponent<Image>()->SpriteName(),
                  "obstacle_1003");
        EXPECT_EQ(game.Text(FormId::Reward, frame + "Reward/Obstacle/Text"), c.obstacleCount);
        EXPECT_EQ(game.At(FormId::Reward, frame + "InnerFrame/Image").GetComponent<Image>()->SpriteName(),
                  "shop_bundle_0");
        EXPECT_EQ(game.Text(FormId::Reward, frame + "Claim/Text"), "CLAIM");

        ASSERT_EQ(game.Click(FormId::Reward, frame + "Claim"), ClickResult::Clicked);
        EXPECT_EQ(game.Click(FormId::Reward, frame + "Claim"), ClickResult::NotInteractable) << "once";
        // Covers the popup's closing and the header's count to the new balance.
        game.app.RunFor(1.1);
        EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward));
        const PlayerProfile& profile = *game.manager->Profile;
        EXPECT_EQ(profile.Coin, 1000 + c.coins);
        EXPECT_EQ(profile.Gem, 50 + c.gems);
        EXPECT_EQ(profile.Level->XP, c.reached.XP);
        EXPECT_EQ(profile.Level->Level, c.reached.Level);
        EXPECT_EQ(*game.manager->OwnedObstacles, c.owned);
        EXPECT_EQ(screen().GetHeader().CoinValue(), 1000 + c.coins) << "the header counts to the new balance";
        game.Close(FormId::Result);
    }
}

TEST_F(ResultScreenTest, WithNothingWonTheButtonsComeInAtOnceAndInputReturnsAfterASecond) {
    // Without coins, gems or experience the counter and bar steps take no time, so the buttons
    // start at 0 instead of 2 or 4 seconds. The bar stays at 90 / 100.
    Show(4, Rewards({}));
    EXPECT_FALSE(game.Shown(FormId::Result, "Group/SafeArea/Gem"));
    EXPECT_FALSE(game.Shown(FormId::Result, "Group/SafeArea/Coin"));
    RunTo(0.5);
    EXPECT_GT(ButtonScale(), 0.001f);
    EXPECT_LT(ButtonScale(), 1);
    EXPECT_FALSE(Interactable());
    RunTo(1.03);
    EXPECT_NEAR(ButtonScale(), 1, 1e-4);
    EXPECT_TRUE(Interactable());
    EXPECT_NEAR(bar().FillAmount(), 0.9f, 1e-4);
}

// Leaving counts the winnings down into the header; once that is done the profile holds them
// and the menu loads (at once when nothing was won), and replay starts the next search there.
TEST_F(ResultScreenTest, LeavingPutsTheWinningsIntoTheProfileAndLoadsTheMenu) {
    struct Case {
        json::List<Resource> rewards;
        bool replay;
        int coins, gems, xp;
        double loadsAfter;
    };
    // Read before the loop. The replay case expects it to be taken from the coins, because the
    // menu starts the next race's payment at once.
    const int price = game.manager->Config->General->MatchCost->Amount;
    for (const Case& c :
         {Case{Rewards({}), false, 1000, 50, 90, 0},
          Case{Rewards({{ResourceId::Coin, 60}, {ResourceId::XP, 5}}), false, 1060, 50, 95, 1},
          Case{Rewards({{ResourceId::Gem, 3}}), true, 1000 - price, 53, 90, 1}}) {
        game.manager->Profile->Coin = 1000;
        game.manager->Profile->Gem = 50;
        SetProfileLevel(90, 1);
        Show(3, c.rewards);
        // The longest case here has coins and experience, 2 + 2 + 1 = 5 seconds, so input is back
        // by 5.1 in all three.
        RunTo(5.1);
        ASSERT_TRUE(Interactable());
        ASSERT_EQ(game.Click(FormId::Result, c.replay ? "Group/SafeArea/Replay" : "Group/SafeArea/Return"),
                  ClickResult::Clicked);
        EXPECT_FALSE(Interactable());
        if (c.loadsAfter > 0) {
            game.app.RunFor(0.5);
            EXPECT_FALSE(game.ui->IsFormOpen(FormId::Loading));
            // Coins and gems together are 1000 + 50 until the count ends. The sum lets one check
            // serve both the coin case and the gem case, while the header's sum is already above
            // it.
            EXPECT_EQ(game.manager->Profile->Coin + game.manager->Profile->Gem, 1050) << "not yet";
            const Header& header = screen().GetHeader();
            EXPECT_GT(header.CoinValue() + header.GemValue(), 1050) << "the header counts up";
        }
        game.app.RunFor(c.loadsAfter + 0.05);
        EXPECT_TRUE(game.ui->IsFormOpen(FormId::Loading)) << "the menu's loading began";
        // Time for the loading screen to hand over to the menu. In the replay case the price has
        // been paid by then, but the play delay has not yet closed the menu.
        game.app.RunFor(1.3);
        EXPECT_TRUE(game.ui->IsFormOpen(FormId::Main));
        EXPECT_FALSE(game.ui->IsFormOpen(FormId::Result));
        EXPECT_EQ(game.manager->Profile->Coin, c.coins);
        EXPECT_EQ(game.manager->Profile->Gem, c.gems);
        EXPECT_EQ(game.manager->Profile->Level->XP, c.xp) << "the next race's bar starts from here";
        EXPECT_EQ(game.manager->Profile->Level->Level, 1);
        // The next case opens the result screen again, so the menu and what it started must be
        // finished first.
        game.ui->CloseAllForms(FormId::None);
        game.app.RunFor(1.2);
    }
}
