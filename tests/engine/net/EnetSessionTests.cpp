// Runners on real ENet over loopback against the relay host of racer-server. The frames run in
// virtual time; the relay's clocks follow the same virtual time, and ENet carries the packets
// between frames.
#include <gtest/gtest.h>

#include <cmath>

#include "RunnerTestSupport.hpp"
#include "base/Log.hpp"
#include "engine/core/World.hpp"
#include "tests/engine/net/TestRelayHost.hpp"

namespace {
class EnetSessionTest : public SessionTest {
protected:
    EnetSessionTest() {
        EXPECT_NE(relay.Port(), 0) << relay.error;
        relayAddress = relay.Address();
        credentialFor = [this](const std::string& user) { return relay.CredentialFor(user); };
        // Before the runners' own hooks: the relay takes what they sent last frame first.
        _hook = app.AddHook(FrameStage::Network, [this] {
            relay.FollowFrames();
            relay.host->Poll();
        });
    }
    ~EnetSessionTest() override {
        for (auto& peer : peers)
            if (peer->runner && !peer->runner->IsShutdown()) peer->runner->Shutdown();
        app.RunFrames(2, FrameTime);
        app.RemoveHook(_hook);
        relay.host.reset();
    }

    TestRelayHost relay;

private:
    int _hook = 0;
};

net::NetworkRunner::BeforeSpawned Moving() {
    return [](net::NetworkRunner&, net::NetworkObject& object) {
        object.GetGameObject().GetComponent<Mover>()->State().Moving = true;
    };
}
}  // namespace

TEST_F(EnetSessionTest, FourRunnersShareASessionThroughTheRelayHost) {
    for (int i = 0; i < 4; ++i) {
        TestPeer& peer = Join();
        ASSERT_TRUE(peer.start.IsDone());
        ASSERT_TRUE(peer.start.StateForPolling()->value->ok) << peer.start.StateForPolling()->value->error;
        EXPECT_EQ(peer.runner->LocalPlayer(), i + 1);
    }
    std::vector<net::ObjectId> ids;
    for (const auto& peer : peers)
        ids.push_back(
            peer->runner->Spawn(templates.mover, Vec3(0), Quat(1, 0, 0, 0), net::NoPlayer, Moving())->Id());
    Run(1.0);
    for (size_t i = 0; i < peers.size(); ++i) MoverOf(*peers[i], ids[i])->State().Moving = false;
    Run(0.5);
    for (size_t owner = 0; owner < peers.size(); ++owner) {
        int steps = MoverOf(*peers[owner], ids[owner])->State().Steps;
        EXPECT_GT(steps, 30);
        for (const auto& viewer : peers) {
            ASSERT_TRUE(MoverOf(*viewer, ids[owner]));
            EXPECT_EQ(MoverOf(*viewer, ids[owner])->State().Steps, steps);
        }
    }
    // One leaves; the rest hear of it. Then the server stops and every runner hears that.
    peers[3]->runner->Shutdown();
    Run(0.3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(peers[i]->callbacks->left, (std::vector<net::PlayerIndex>{4})) << i;
    relay.host->Stop();
    Run(0.3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(peers[i]->callbacks->shutdowns,
                  (std::vector<net::ShutdownReason>{net::ShutdownReason::SessionEnded}))
            << i;
    }
}

// A game that quits tears its session object down with no frame after: what the relay hears
// then is all the others learn, and they must learn the player left, not wait for a time-out.
TEST_F(EnetSessionTest, ARunnerTornDownWithoutAnotherFrameIsHeardLeaving) {
    for (int i = 0; i < 2; ++i) {
        TestPeer& peer = Join();
        ASSERT_TRUE(peer.start.IsDone());
        ASSERT_TRUE(peer.start.StateForPolling()->value->ok) << peer.start.StateForPolling()->value->error;
    }
    Run(0.2);
    std::vector<std::string> timedOut;
    const int listener = Log::Subscribe([&](LogType, std::string_view line) {
        if (line.find("timed out") != std::string_view::npos) timedOut.emplace_back(line);
    });
    World::Current().DestroyImmediate(peers[1]->object.Get());
    Run(0.3);
    Log::Unsubscribe(listener);
    EXPECT_EQ(peers[0]->callbacks->left, (std::vector<net::PlayerIndex>{2}));
    EXPECT_TRUE(timedOut.empty()) << timedOut.front();
}
