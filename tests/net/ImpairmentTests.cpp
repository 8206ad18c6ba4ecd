// Four runners in one session on the relay host, over real ENet, each on its own bad line: a UDP
// proxy on loopback that loses, delays, jitters, reorders and duplicates datagrams. Everything
// runs on the test's virtual time: the frames, the relay's clocks, the proxies and ENet's own
// clock (EnetTestClock), so resends, pings and timeouts cost no real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EnetTestClock.hpp"
#include "engine/net/Enet.hpp"
#include "engine/net/TickTimer.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"
#include "tests/engine/net/TestRelayHost.hpp"
#include "tests/support/udp/UdpProxy.hpp"

using net::NetworkObject;
using net::ObjectId;

namespace {
const Quat Facing(1, 0, 0, 0);
constexpr double TickSeconds = 1.0 / 60;
constexpr double SendInterval = 1.0 / 30;  // the runners' and the relay's state packets
// A share of datagrams every line sends twice, whatever else it does.
constexpr double Duplicates = 0.02;

// One cell of the table: the same line for every runner, both ways.
struct Line {
    double loss;      // share of datagrams lost, each way
    int roundTripMs;  // both ways' delays together
    int jitterMs;     // each datagram's delay moves up to this much either way
};

std::string NameOf(const Line& l) {
    return "Loss" + std::to_string(static_cast<int>(std::lround(l.loss * 100))) + "RoundTrip" +
           std::to_string(l.roundTripMs) + "Jitter" + std::to_string(l.jitterMs);
}
std::string CaseName(const ::testing::TestParamInfo<Line>& info) { return NameOf(info.param); }
void PrintTo(const Line& l, std::ostream* out) { *out << NameOf(l); }

std::vector<Line> Table() {
    std::vector<Line> lines;
    for (double loss : {0.0, 0.05, 0.20})
        for (int roundTrip : {40, 120, 250})
            for (int jitter : {10, 40}) lines.push_back({loss, roundTrip, jitter});
    return lines;
}

// Sends lost in a row that a line of this loss has about once in 10,000 runs of sends.
int LostInARow(double loss) {
    return loss <= 0 ? 0 : static_cast<int>(std::ceil(std::log(1e-4) / std::log(loss)));
}

float VisualZ(const NetworkObject& object) {
    return object.GetGameObject().Find("Visual")->GetTransform().Position().z;
}

class ImpairedSession : public SessionTest, public ::testing::WithParamInterface<Line> {
protected:
    ImpairedSession() {
        EXPECT_NE(relay.Port(), 0) << relay.error;
        credentialFor = [this](const std::string& user) { return relay.CredentialFor(user); };
        _enetStart = enet_test_clock::Now();
        // Before the runners' own hooks, so the relay and the lines pass on what the runners sent
        // last frame before the runners look; and once more at the end of the frame, for what
        // they sent in it.
        _hooks = {app.AddHook(FrameStage::Network, [this] { PassTime(); }),
                  app.AddHook(FrameStage::EndOfFrame, [this] { PassTime(); })};
    }
    ~ImpairedSession() override {
        for (auto& peer : peers)
            if (peer->runner && !peer->runner->IsShutdown()) peer->runner->Shutdown();
        app.RunFrames(2, FrameTime);
        for (int hook : _hooks) app.RemoveHook(hook);
        relay.host.reset();
    }

    // The frame's virtual time for ENet, the relay's clocks and the lines; then the relay's turn.
    void PassTime() {
        const int64_t now = static_cast<int64_t>(std::llround(Time::UnscaledTime() * 1000));
        enet_test_clock::Set(_enetStart + static_cast<uint32_t>(now));
        relay.FollowFrames();
        for (auto& proxy : proxies) proxy->Pump(now);
        relay.host->Poll();
        for (auto& proxy : proxies) proxy->Pump(now);
    }

    // Starts four runners at once, each through a line of its own.
    void StartFour() {
        const Line& line = GetParam();
        Impairment way;
        way.loss = line.loss;
        way.delayMs = line.roundTripMs / 2;
        way.jitterMs = line.jitterMs;
        way.duplicate = Duplicates;
        for (uint32_t i = 0; i < 4; ++i) {
            proxies.push_back(std::make_unique<UdpProxy>(relay.Port(), way, way, 1 + i));
            ASSERT_NE(proxies.back()->Port(), 0) << proxies.back()->Error();
            relayAddress = "127.0.0.1:" + std::to_string(proxies.back()->Port());
            StartJoining({});
        }
    }

    // The most a state change should take from its owner to a view's data: the owner's wait for
    // its next send, its line up, the relay's wait for its next send to the viewer, the viewer's
    // line down, each line's jitter, resends of what was lost on both lines, and a frame on
    // each side of the relay (the lines pass datagrams on once or twice a frame).
    double LineSeconds() const {
        const Line& line = GetParam();
        return line.roundTripMs / 1000.0 + 2 * line.jitterMs / 1000.0 + 2 * SendInterval +
               2 * LostInARow(line.loss) * SendInterval + 2 * FrameTime;
    }

    TestRelayHost relay;
    std::vector<std::unique_ptr<UdpProxy>> proxies;

private:
    uint32_t _enetStart = 0;
    std::vector<int> _hooks;
};
}  // namespace

TEST_P(ImpairedSession, ViewsConvergeAndFinishTimesAgree) {
    const auto realStart = std::chrono::steady_clock::now();
    StartFour();
    // Every start ends within the runner's own limit (10 s without an answer).
    ASSERT_TRUE(RunUntil([&] { return AllStarted(); }, 11));
    for (const auto& peer : peers) {
        net::StartGameResult result = peer->start.Result();
        ASSERT_TRUE(result.ok) << result.error;
    }
    ASSERT_TRUE(RunUntil([&] { return AllSeePlayers(4); }, 10)) << "every runner sees all four";

    // The race and a mover for each runner, which walks from the race's start until its progress
    // reaches 100, and stops. Reliable messages back off on a lossy line (ENet doubles the wait
    // for each resend), so the start is set only once everything has reached everyone: a few
    // seconds ahead, in the race's state, which every state packet carries until it is acked.
    NetworkObject* race = peers[0]->runner->Spawn(templates.race, Vec3(0), Facing, net::NoPlayer);
    ASSERT_TRUE(race);
    const ObjectId raceId = race->Id();
    std::vector<ObjectId> ids;
    for (const auto& peer : peers) {
        float x = static_cast<float>(peer->runner->LocalPlayer());
        ids.push_back(peer->runner
                          ->Spawn(templates.mover, Vec3(x, 0, 0), Facing, net::NoPlayer,
                                  [raceId](net::NetworkRunner&, NetworkObject& object) {
                                      object.GetGameObject().GetComponent<Mover>()->raceId = raceId;
                                  })
                          ->Id());
    }
    ASSERT_TRUE(RunUntil(
        [&] {
            for (const auto& viewer : peers) {
                if (!View(*viewer, raceId)) return false;
                for (ObjectId id : ids)
                    if (!View(*viewer, id)) return false;
            }
            return true;
        },
        10))
        << "every spawn reaches every runner";
    constexpr double StartIn = 2.0;
    auto startOf = [&](const TestPeer& peer) {
        return View(peer, raceId)->GetGameObject().GetComponent<Race>()->State().Start.TargetTick();
    };
    race->GetGameObject().GetComponent<Race>()->State().Start =
        net::TickTimer::CreateFromSeconds(peers[0]->runner->Clock(), StartIn);
    const net::Tick startTick = startOf(*peers[0]);
    ASSERT_TRUE(RunUntil(
        [&] {
            return std::all_of(peers.begin(), peers.end(), [&](auto& p) { return startOf(*p) == startTick; });
        },
        StartIn - 0.5))
        << "the start reaches every runner before the race starts";
    for (const auto& peer : peers) ASSERT_LT(peer->runner->Tick(), startTick) << "the race started early";

    // Until every mover has finished, noting when each stopped; then until every view holds its
    // owner's last state and draws it there, noting when each did.
    std::vector<double> stoppedAt(peers.size(), -1);
    auto allStopped = [&] {
        for (size_t owner = 0; owner < peers.size(); ++owner) {
            if (stoppedAt[owner] < 0 && MoverOf(*peers[owner], ids[owner])->State().FinishMs != 0)
                stoppedAt[owner] = Time::UnscaledTime();
        }
        return std::all_of(stoppedAt.begin(), stoppedAt.end(), [](double t) { return t >= 0; });
    };
    ASSERT_TRUE(RunUntil(allStopped, StartIn + 100 / Mover::Speed + 1)) << "every mover finishes";

    auto converged = [&](size_t viewer, size_t owner) {
        const Mover* mine = MoverOf(*peers[owner], ids[owner]);
        const Mover* seen = MoverOf(*peers[viewer], ids[owner]);
        if (!seen) return false;
        const Vec3 quantised =
            mine->GetGameObject().GetComponent<net::NetworkTransform>()->State().Body.Position();
        return seen->State().Steps == mine->State().Steps &&
               seen->State().Progress.Step() == mine->State().Progress.Step() &&
               seen->State().FinishMs == mine->State().FinishMs &&
               seen->GetTransform().Position() == quantised &&
               std::abs(VisualZ(*seen->Object()) - quantised.z) < 1e-4f;
    };
    // When each view last came to hold and draw its owner's state: it must stay there.
    std::map<std::pair<size_t, size_t>, double> convergedAt;
    auto everyViewConverged = [&] {
        bool all = true;
        for (size_t owner = 0; owner < peers.size(); ++owner)
            for (size_t viewer = 0; viewer < peers.size(); ++viewer) {
                if (viewer == owner) continue;
                auto key = std::make_pair(viewer, owner);
                if (!converged(viewer, owner)) {
                    convergedAt.erase(key);
                    all = false;
                } else if (!convergedAt.count(key)) {
                    convergedAt[key] = Time::UnscaledTime();
                }
            }
        return all;
    };
    const double renderBuffer = [&] {
        double most = 0;
        for (const auto& peer : peers) most = std::max(most, peer->runner->Timeline().Buffer() * TickSeconds);
        return most;
    }();
    const double bound = LineSeconds() + renderBuffer + SendInterval / 2;
    ASSERT_TRUE(RunUntil(everyViewConverged, 2 * bound + 1)) << "every view comes to hold its owner's state";
    Run(0.5);
    EXPECT_TRUE(everyViewConverged()) << "and stays there";
    for (const auto& [pair, at] : convergedAt) {
        const auto [viewer, owner] = pair;
        const double took = at - stoppedAt[owner];
        const double buffer = peers[viewer]->runner->Timeline().Buffer() * TickSeconds;
        // The line brings the last state; the view draws it once its render time, which trails the
        // newest state by the buffer (and by at most half a send interval more while it catches
        // up), has passed it.
        EXPECT_LE(took, LineSeconds() + buffer + SendInterval / 2)
            << "runner " << viewer << " draws runner " << owner << "'s last state " << took * 1000
            << " ms after it stopped; the line allows " << LineSeconds() * 1000 << " ms and the buffer is "
            << buffer * 1000 << " ms";
    }

    // Finish times in simulation milliseconds: every runner's, as every runner sees it, within a
    // tick of each other, after the start.
    int32_t earliest = INT32_MAX, latest = INT32_MIN;
    for (size_t owner = 0; owner < peers.size(); ++owner)
        for (const auto& viewer : peers) {
            int32_t finish = MoverOf(*viewer, ids[owner])->State().FinishMs;
            earliest = std::min(earliest, finish);
            latest = std::max(latest, finish);
        }
    EXPECT_GT(earliest, static_cast<int32_t>(startTick * 1000 / 60));
    EXPECT_LE(latest - earliest, 1000 / 60) << "every runner's finish, as every runner sees it";

    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    RecordProperty("virtual_seconds", std::to_string(Time::UnscaledTime()));
    RecordProperty("real_seconds", std::to_string(realSeconds));
}

INSTANTIATE_TEST_SUITE_P(Lines, ImpairedSession, ::testing::ValuesIn(Table()), CaseName);
