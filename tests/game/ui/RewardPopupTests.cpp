/*
 * Checks the reward popup in its purchase and income modes: which line, picture, obstacle and
 * button label it shows, how its countdown runs, and what a claim does when no server or store
 * confirms it. The mode has to be set before the form opens. Income comes from the owned obstacles
 * and the time since the last claim, so tests set these first and then move the calendar and the
 * frames together. A claim without an answer must leave the profile as it was and open the error
 * popup in the matching mode.
 */
#include <fmt/format.h>

#include "engine/ui/Image.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// Ends in a slash, so child names are simply appended by the helpers and the claim presses.
const std::string Frame = "Group/SafeArea/Frame/";

// Income: 10 coins per 600-second period from one owned obstacle on, for at most 14400 seconds.
class RewardPopupTest : public FormsTest {
protected:
    void SetUp() override {
        GeneralConfig& general = *game.manager->Config->General;
        general.IdleCoinPeriodInSeconds = 600;
        general.IdleCoinMaxDuration = 14400;
        // The only rate starts at one obstacle, so an empty obstacle map means no income at all.
        game.manager->Config->CoinGenerationRates = json::MakeList<CoinGenerationRate>({{1, 10, 0}});
        game.manager->OwnedObstacles = std::make_shared<ObstacleCountMap>();
        game.CreateUI();
    }
    void SetIncome(int owned, int64_t sinceClaim) {
        game.manager->OwnedObstacles->clear();
        if (owned > 0) (*game.manager->OwnedObstacles)[1001] = owned;
        // Set back from the present calendar time, so the popup should be opened before more time
        // passes.
        game.manager->Profile->LastIdleCoinClaim = game.wallClock->UtcNowSeconds() - sinceClaim;
    }
    // Real seconds on both the frame clock and the calendar.
    void PassSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            // The calendar goes first, so the recalculation at zero sees the whole period as
            // passed.
            game.wallClock->Advance(1);
            game.app.RunFor(1.0);
        }
    }
    void AddPack(const std::string& id, const std::string& icon, std::initializer_list<Resource> contents) {
        ShopConfig pack;
        pack.ProductId = id;
        pack.Icon = icon;
        pack.Active = true;
        pack.Resources = json::MakeList<Resource>(contents);
        // The list is created only when there is none, so packs from several calls collect in the
        // same shop.
        if (!game.manager->Config->Shop) game.manager->Config->Shop = json::MakeList<ShopConfig>();
        game.manager->Config->Shop->push_back(pack);
    }
    RewardPopup& popup() { return *game.ui->GetForm<RewardPopup>(FormId::Reward); }
    std::string Text(const std::string& path) { return game.Text(FormId::Reward, Frame + path); }
    bool Shown(const std::string& path) { return game.Shown(FormId::Reward, Frame + path); }
    std::string Sprite(const std::string& path) {
        return game.At(FormId::Reward, Frame + path).GetComponent<Image>()->SpriteName();
    }
    // SetIncome has to be called before this, as the text is checked right after opening.
    void OpenIncome() {
        popup().SetIncomeMode();
        game.Open(FormId::Reward);
    }
};
}  // namespace

TEST_F(RewardPopupTest, TheRewardLineNamesTheGemsAndCoinsThatAreThere) {
    struct Case {
        int gem, coin;
        const char* line;
    };
    // Amounts of zero or below are left out, and the two spaces stand only between two amounts
    // that are both there. So -3 gems and 4 coins give just the coins, and nothing at all gives an
    // empty line.
    for (const Case& c : {Case{50, 1000, "+50 <sprite name=\"gem\">  +1000 <sprite name=\"coin\">"},
                          Case{7, 0, "+7 <sprite name=\"gem\">"}, Case{0, 25, "+25 <sprite name=\"coin\">"},
                          Case{0, 0, ""}, Case{-3, 4, "+4 <sprite name=\"coin\">"}})
        EXPECT_EQ(RewardPopup::RewardLine(c.gem, c.coin), c.line) << c.gem << " " << c.coin;
}

// A pack shows its currencies and the first obstacle it lists; an unknown product says so.
TEST_F(RewardPopupTest, PurchaseModeShowsWhatThePackHolds) {
    AddPack("pack.mixed", "bundle_1",
            {{ResourceId::Gem, 50}, {ResourceId::Coin, 1000}, {ResourceId::Obstacle_2, 1}});
    // Obstacle 7 comes first although a coin entry and another obstacle follow. The popup keeps
    // the listed order, shows 1007 with its count of 3 and leaves out the second obstacle.
    AddPack("pack.two", "bundle_2",
            {{ResourceId::Obstacle_7, 3}, {ResourceId::Coin, 5}, {ResourceId::Obstacle_2, 1}});
    AddPack("pack.gems", "gem_1", {{ResourceId::Gem, 80}});
    struct Case {
        const char* product;
        const char* reward;  // null: the line is hidden and the description says why
        const char* obstacle;
        const char* count;
        const char* picture;
    };
    for (const Case& c : {
             Case{"pack.mixed", "+50 <sprite name=\"gem\">  +1000 <sprite name=\"coin\">", "obstacle_1002",
                  "+1", "shop_bundle_1"},
             Case{"pack.two", "+5 <sprite name=\"coin\">", "obstacle_1007", "+3", "shop_bundle_2"},
             Case{"pack.gems", "+80 <sprite name=\"gem\">", nullptr, nullptr, "shop_gem_1"},
             Case{"pack.nope", nullptr, nullptr, nullptr, "shop_bundle_0"},
         }) {
        popup().SetPurchaseMode(c.product);
        game.Open(FormId::Reward);
        EXPECT_EQ(popup().Mode(), RewardPopupMode::Purchase);
        EXPECT_EQ(Text("Title"), "Purchase") << c.product;
        EXPECT_EQ(Text("Claim/Text"), "CLAIM") << c.product;
        EXPECT_EQ(Sprite("InnerFrame/Image"), c.picture) << c.product;
        // The reward line and the description take turns: exactly one of them is visible.
        if (c.reward) {
            EXPECT_TRUE(Shown("Reward")) << c.product;
            EXPECT_FALSE(Shown("Desc")) << c.product;
            EXPECT_EQ(Text("Reward"), c.reward) << c.product;
        } else {
            EXPECT_FALSE(Shown("Reward")) << c.product;
            EXPECT_EQ(Text("Desc"), "Unknown product!") << c.product;
        }
        EXPECT_EQ(Shown("Reward/Obstacle"), c.obstacle != nullptr) << c.product;
        if (c.obstacle) {
            EXPECT_EQ(Sprite("Reward/Obstacle"), c.obstacle) << c.product;
            EXPECT_EQ(Text("Reward/Obstacle/Text"), c.count) << c.product;
        }
        // The popup is closed before the next product, so a line or obstacle hidden in one case
        // must show again when a later one needs it.
        game.Close(FormId::Reward);
    }
}

TEST_F(RewardPopupTest, WithoutIncomeThePopupExplainsAndOnlyCloses) {
    // Nothing owned means no rate applies, so there is no period to count down.
    SetIncome(0, 0);
    OpenIncome();
    EXPECT_EQ(Text("Title"), "Income");
    EXPECT_EQ(Sprite("InnerFrame/Image"), "shop_coin_1");
    EXPECT_FALSE(Shown("Reward"));
    EXPECT_EQ(Text("Desc"), "about idle coin...");
    EXPECT_EQ(Text("Claim/Text"), "OK");
    // A running countdown would have replaced the text after two seconds.
    PassSeconds(2);
    EXPECT_EQ(Text("Desc"), "about idle coin...") << "no countdown";
    const int coins = game.manager->Profile->Coin;
    ASSERT_EQ(game.Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward));
    // The same button claims in other states. Here it must only close, since a claim without a
    // server would have opened the error popup.
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Error)) << "no server was asked";
    EXPECT_EQ(game.manager->Profile->Coin, coins);
}

// The countdown keeps the form it started with, ticks each real second, and at zero the popup
// works the income out again: coins due now show with the claim label.
TEST_F(RewardPopupTest, TheCountdownTicksDownAndAtZeroShowsTheIncomeDue) {
    struct Case {
        int remaining;
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{75, "remaining time: 01:15", "remaining time: 01:14"},
                          Case{3725, "remaining time: 01:02:05", "remaining time: 01:02:04"},
                          Case{600, "remaining time: 10:00", "remaining time: 09:59"}}) {
        // The remaining time has to fit into one period. For 3725 the period grows to 3725 and the
        // last claim is now; for 75 it stays 600 and the claim lies 525 seconds back.
        game.manager->Config->General->IdleCoinPeriodInSeconds = std::max(600, c.remaining);
        SetIncome(1, game.manager->Config->General->IdleCoinPeriodInSeconds - c.remaining);
        OpenIncome();
        EXPECT_EQ(Text("Desc"), c.first);
        EXPECT_EQ(Text("Claim/Text"), "OK");
        PassSeconds(1);
        EXPECT_EQ(Text("Desc"), c.second);
        game.Close(FormId::Reward);
    }
    game.manager->Config->General->IdleCoinPeriodInSeconds = 600;
    SetIncome(1, 600 - 3);
    OpenIncome();
    EXPECT_EQ(Text("Desc"), "remaining time: 00:03");
    PassSeconds(3);
    // The recalculation at zero turns the popup from waiting into claimable, so both the text and
    // the button label change.
    EXPECT_EQ(Text("Desc"), "+10 <sprite name=\"coin\">");
    EXPECT_EQ(Text("Claim/Text"), "CLAIM");
    PassSeconds(2);
    EXPECT_EQ(Text("Desc"), "+10 <sprite name=\"coin\">") << "an amount due stays while the next period runs";
}

TEST_F(RewardPopupTest, AClaimThatGetsNoAnswerSaysWhyAndLeavesTheProfileAlone) {
    // No server session in this game: the call fails at once.
    SetIncome(1, 1300);
    OpenIncome();
    // 1300 seconds hold two full periods of 600, so 2 * 10 coins are due and the started third one
    // does not count.
    EXPECT_EQ(Text("Desc"), "+20 <sprite name=\"coin\">");
    // Copied by value, so the numbers compared below cannot move along with the live profile.
    const PlayerProfile before = *game.manager->Profile;
    ASSERT_EQ(game.Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    ASSERT_TRUE(game.ui->IsFormOpen(FormId::Error));
    EXPECT_EQ(game.ui->GetForm<ErrorPopup>(FormId::Error)->Mode(), ErrorPopupMode::ClaimIncome);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward));
    EXPECT_EQ(game.manager->Profile->Coin, before.Coin);
    // The claim time must stay too. If it moved forward without an answer, the 20 coins due would
    // be lost to the player.
    EXPECT_EQ(game.manager->Profile->LastIdleCoinClaim, before.LastIdleCoinClaim);
}

// The purchase's claim is validated by the store service, which the client does not have yet:
// nothing is granted and the player hears that the purchase is not confirmed.
TEST_F(RewardPopupTest, APurchaseClaimWithoutAValidationGrantsNothing) {
    AddPack("pack.mixed", "bundle_1", {{ResourceId::Gem, 50}, {ResourceId::Coin, 1000}});
    // The pack is known and has contents, so the refusal comes from the missing confirmation and
    // not from an unknown product.
    popup().SetPurchaseMode("pack.mixed");
    game.Open(FormId::Reward);
    const PlayerProfile before = *game.manager->Profile;
    ASSERT_EQ(game.Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    // Gives the popup time to close and the error popup time to open.
    game.app.RunFor(0.6);
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Error));
    EXPECT_EQ(game.ui->GetForm<ErrorPopup>(FormId::Error)->Mode(), ErrorPopupMode::ClaimPurchase);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward));
    EXPECT_EQ(game.manager->Profile->Coin, before.Coin);
    EXPECT_EQ(game.manager->Profile->Gem, before.Gem);
}
