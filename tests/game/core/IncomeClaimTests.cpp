#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/core/WallClock.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "server/nakama/Rpc.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
const std::string Frame = "Group/SafeArea/Frame/";

// The shipped client at the main menu against the bundled server, with idle time passed on the
// server's clock and the client's calendar alike. A new player owns five obstacles: 35 coins per
// 600-second period.
class IncomeClaimTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        ReachMainMenu();
        calendar = std::make_shared<ManualWallClock>(clock->NowMillis() / 1000);
        Game().SetWallClock(calendar);
    }
    void PassIdleSeconds(int seconds) {
        clock->AdvanceSeconds(seconds);
        calendar->Advance(seconds);
    }
    // The server's own procedure behind a switch that makes it fail with the given answer.
    void FailTheClaimWith(std::function<RpcResult()> failure) {
        RpcRegistry& rpcs = server->Nakama().Rpcs();
        auto original = std::make_shared<RpcRegistry>(rpcs);
        rpcs.Register(Rpc::ClaimIdleCoins,
                      [this, original, failure](const RpcContext& context, const std::string& payload) {
                          if (failing) return failure();
                          return *original->Call(Rpc::ClaimIdleCoins, context, payload);
                      });
        failing = true;
    }
    void OpenIncome() {
        ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Income"), ClickResult::Clicked);
        app->RunFor(0.6);
        ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward));
    }
    std::string PopupText(const std::string& path) { return Text(FormId::Reward, Frame + path); }
    // The claim has closed the popup and its fade-out is over.
    bool ClaimDone() {
        if (!RunUntil([this] { return !Forms().IsFormOpen(FormId::Reward); }, 5)) return false;
        app->RunFor(0.6);
        return true;
    }

    std::shared_ptr<ManualWallClock> calendar;
    bool failing = false;
};
}  // namespace

TEST_F(IncomeClaimTest, TheIncomeIsClaimedOnceAndTheServersAnswerIsTheBalance) {
    const int coins = LocalCoins();
    PassIdleSeconds(1300);  // two periods paid, 100 seconds carried over
    OpenIncome();
    EXPECT_EQ(PopupText("Title"), "Income");
    EXPECT_EQ(PopupText("Desc"), "+70 <sprite name=\"coin\">");
    EXPECT_EQ(PopupText("Claim/Text"), "CLAIM");
    ASSERT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    EXPECT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::NotInteractable)
        << "one claim per opening";
    ASSERT_TRUE(ClaimDone());
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Error));

    const std::shared_ptr<PlayerProfile> server = ServerProfile();
    EXPECT_EQ(server->Coin, coins + 70);
    EXPECT_EQ(LocalCoins(), server->Coin);
    EXPECT_EQ(Game().Profile->LastIdleCoinClaim, server->LastIdleCoinClaim);
    EXPECT_EQ(Game().Profile->LastIdleCoinClaim, calendar->UtcNowSeconds() - 100);
    EXPECT_EQ(Game().Profile->IdleCoinCount, 70);
    EXPECT_EQ(Text(FormId::Main, "Group/SafeArea/Income/Text"), "08:20 <sprite name=\"coin\">")
        << "the next period's countdown from the server's claim time";
    app->RunFor(1.1);
    EXPECT_EQ(Text(FormId::Main, "Group/SafeArea/Header/Coin/Text"), std::to_string(coins + 70));

    // Nothing is due now: the popup counts down, and its button only closes it.
    OpenIncome();
    EXPECT_EQ(PopupText("Claim/Text"), "OK");
    EXPECT_EQ(PopupText("Desc").rfind("remaining time: 08:", 0), 0u) << PopupText("Desc");
    ASSERT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    ASSERT_TRUE(ClaimDone());
    EXPECT_EQ(ServerProfile()->Coin, coins + 70);
}

// A refusal and an error instead of an answer both leave the balance as it was and say why; the popup opens
// again as before and the next claim goes through.
TEST_F(IncomeClaimTest, AFailedClaimSaysWhyAndTheNextOneGoesThrough) {
    struct Case {
        const char* what;
        std::function<RpcResult()> failure;
    };
    const std::vector<Case> cases = {
        {"a refusal", [] { return RpcResult::Ok(R"({"StatusCode":"ProfileNotFound","Message":"who?"})"); }},
        {"an error instead of an answer", [] { return RpcResult::Fail(3, "not now"); }},
    };
    const int coins = LocalCoins();
    PassIdleSeconds(700);
    for (const Case& c : cases) {
        FailTheClaimWith(c.failure);
        const int64_t lastClaim = Game().Profile->LastIdleCoinClaim;
        OpenIncome();
        EXPECT_EQ(PopupText("Desc"), "+35 <sprite name=\"coin\">") << c.what;
        ASSERT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked) << c.what;
        ASSERT_TRUE(ClaimDone()) << c.what;
        ASSERT_TRUE(Forms().IsFormOpen(FormId::Error)) << c.what;
        EXPECT_EQ(Forms().GetForm<ErrorPopup>(FormId::Error)->Mode(), ErrorPopupMode::ClaimIncome) << c.what;
        EXPECT_EQ(Text(FormId::Error, "Group/SafeArea/DialogBox/Text"),
                  "Your <sprite name=\"coin\"> income could not be claimed. Please try again.")
            << c.what;
        EXPECT_EQ(LocalCoins(), coins) << c.what;
        EXPECT_EQ(Game().Profile->LastIdleCoinClaim, lastClaim) << c.what;
        ASSERT_EQ(Click(FormId::Error, "Group/SafeArea/DialogBox/Button_Ok"), ClickResult::Clicked) << c.what;
        app->RunFor(0.6);
    }
    EXPECT_EQ(ServerProfile()->Coin, coins) << "nothing was granted";

    failing = false;
    OpenIncome();
    ASSERT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    ASSERT_TRUE(ClaimDone());
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Error));
    EXPECT_EQ(LocalCoins(), coins + 35);
    EXPECT_EQ(ServerProfile()->Coin, coins + 35);
}
