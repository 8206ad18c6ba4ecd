/*
 * Plays races on the fixture's server to check that one player's flood does not hold up another's
 * messages, and that a player short of coins or gems is refused a match without being charged.
 */
#include "RaceFixture.hpp"
#include "tests/server/support/RaceSteps.hpp"

namespace {
class Race : public RaceSteps<RaceFixture> {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        Start();
    }
};

TEST_F(Race, OneConnectionsFloodNeverCostsAnotherItsMessages) {
    Racer& a = Play("device-flood-a");
    Racer& b = Play("device-flood-b");
    Wait(GatheringMillis());
    auto seats = Players(Only(Received(a), 1));
    // b floods the race with junk before a says its runners are ready, all in one tick.
    for (int i = 0; i < 300; ++i) Send(b, 7, R"({"junk":true})");
    // Makes sure the server has b's 300 messages before a sends anything, so that a's reports
    // really come behind the flood.
    b.socket->Sync();
    Ready(a, a.userId);
    // Bots have no connection of their own, so a reports them ready as well.
    for (const auto& s : seats)
        if (s.bot) Ready(a, s.userId);
    Tick();
    // b's own share is spent for that tick only.
    Ready(b, b.userId);
    Tick();
    auto started = Players(Only(Received(a), 2));
    ASSERT_EQ(started.size(), 4u);
    for (const auto& p : started) EXPECT_TRUE(p.ready && p.state == "joined") << p.userId;
}

TEST_F(Race, APlayerWhoCannotPayIsRefused) {
    Racer& poor = Login("device-find-poor");
    server.Run([&] {
        GameStore store(*database);
        auto p = *store.FindProfile(poor.userId);
        p.coin = 49;
        store.UpdateProfile(p);
    });
    EXPECT_EQ(JsonField(Call(poor, "find_match"), {"StatusCode"}), "NotEnoughCoin");
    EXPECT_EQ(Profile(poor.userId).coin, 49);
}

// Does not start the server in SetUp as Race does, because the test has to change the
// configuration first.
class PricedInGems : public RaceFixture {};

TEST_F(PricedInGems, NotEnoughGemsIsRefused) {
    Start([](boost::json::object& config) {
        // A new player holds 60 gems, so a price of 61 is just one too many.
        config["General"].as_object()["MatchCost"] = boost::json::object{{"Id", "Gem"}, {"Amount", 61}};
    });
    Racer& a = Login("device-gems");
    EXPECT_EQ(JsonField(Call(a, "find_match"), {"StatusCode"}), "NotEnoughGem");
    EXPECT_EQ(Profile(a.userId).gem, 60);
}
}  // namespace
