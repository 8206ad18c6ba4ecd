#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/core/WallClock.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
const std::string Frame = "Group/SafeArea/Frame/";

// The calendar of the server's clock, so that the client's income estimate and the server's
// reckoning agree to the second.
class ServerCalendar final : public WallClock {
public:
    explicit ServerCalendar(const ServerClock& clock) : _clock(clock) {}
    int64_t UtcNowSeconds() const override { return _clock.NowSeconds(); }

private:
    const ServerClock& _clock;
};

// The shipped client at the main menu against the bundled server. A new player owns five
// obstacles: 35 coins per 600-second period. Idle time is made by moving the last claim back in
// the server's store and in the profile the client fetched, as if the player had been away.
class IncomeClaimTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        ReachMainMenu();
        Game().SetWallClock(std::make_shared<ServerCalendar>(*clock));
    }
    void PassIdleSeconds(int seconds) {
        std::string error;
        auto database = Database::Open(data.Path() / "server" / ServerHost::DatabaseFile, error);
        ASSERT_TRUE(database) << error;
        GameStore store(*database);
        auto profile = store.FindProfile(NakamaHub::Instance->GetUserId());
        ASSERT_TRUE(profile);
        profile->lastIdleCoinClaim -= seconds;
        store.UpdateProfile(*profile);
        Game().Profile->LastIdleCoinClaim = profile->lastIdleCoinClaim;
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
    const int64_t claimedAt = clock->NowSeconds();
    ASSERT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
    EXPECT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::NotInteractable)
        << "one claim per opening";
    ASSERT_TRUE(ClaimDone());
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Error));

    const std::shared_ptr<PlayerProfile> server = ServerProfile();
    EXPECT_EQ(server->Coin, coins + 70);
    EXPECT_EQ(LocalCoins(), server->Coin);
    EXPECT_EQ(Game().Profile->LastIdleCoinClaim, server->LastIdleCoinClaim);
    EXPECT_NEAR(Game().Profile->LastIdleCoinClaim, claimedAt - 100, 1) << "100 seconds carried over";
    EXPECT_EQ(Game().Profile->IdleCoinCount, 70);
    // The next period's countdown, from the server's claim time (a second may have passed).
    const std::string countdown = Text(FormId::Main, "Group/SafeArea/Income/Text");
    EXPECT_TRUE(countdown == "08:20 <sprite name=\"coin\">" || countdown == "08:19 <sprite name=\"coin\">")
        << countdown;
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
