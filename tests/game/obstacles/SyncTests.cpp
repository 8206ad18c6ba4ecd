#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/Template.hpp"
#include "engine/net/NetworkObject.hpp"
#include "game/obstacles/SwingingObstacles.hpp"
#include "tests/game/race/RaceFixture.hpp"

namespace {

using Poses = std::vector<std::vector<MovingObstacleBase::PartPose>>;

// What one peer showed: every moving obstacle's part poses at each tick it ran, and the
// hammer's phases.
struct Seen {
    std::map<net::Tick, Poses> poses;
    std::map<net::Tick, TwoSwingsState> hammer;
};

// The shipped obstacle pieces on sessions of the in-process relay, over lines that take time,
// so a peer that only receives states is always behind their holder.
class ObstacleSync : public RaceTest {
protected:
    ObstacleSync() {
        for (int index = K::FirstObstacle + 1; index <= K::LastObstacle; ++index)
            pieces[index] = Assets::Load("course/Obstacle_" + std::to_string(index + 999));
    }

    TestPeer& JoinOver(double delay, double jitter) {
        JoinOptions options;
        options.templates = pieces;
        options.templates.push_back(runner);
        options.withInput = false;
        options.impairment.delay = delay;
        options.impairment.jitter = jitter;
        // A late joiner loads the race's scene while it joins, so its scene is the race object
        // from the start.
        TestPeer& peer = StartJoining(options);
        peer.scenes->objectTemplate = race;
        peer.scenes->objectsPerScene = 1;
        EXPECT_TRUE(RunUntil([&] { return peer.start.IsDone(); })) << "the start never finished";
        return peer;
    }

    static std::vector<MovingObstacleBase*> Obstacles(const TestPeer& peer) {
        std::vector<MovingObstacleBase*> found;
        for (net::NetworkObject* piece : Pieces(peer))
            if (auto* obstacle = piece->GetGameObject().GetComponent<MovingObstacleBase>())
                found.push_back(obstacle);
        return found;
    }

    // Runs frames of half a tick, so no tick goes by unseen, noting what each peer shows at the
    // tick it stands at.
    void Watch(double seconds, const std::vector<std::pair<TestPeer*, Seen*>>& watched) {
        for (int frame = 0; frame < seconds * 120; ++frame) {
            app.RunFrame(FrameTime / 2);
            for (auto& [peer, seen] : watched) Note(*peer, *seen);
        }
    }

    void Note(const TestPeer& peer, Seen& seen) {
        std::vector<Ref<MovingObstacleBase>>& obstacles = _cached[&peer];
        if (obstacles.size() != 5) {
            obstacles.clear();
            for (MovingObstacleBase* obstacle : Obstacles(peer)) obstacles.push_back(obstacle);
            if (obstacles.size() != 5) return;
        }
        const net::Tick tick = peer.runner->Tick();
        Poses poses;
        for (auto& obstacle : obstacles) {
            if (!obstacle || obstacle->ShownTick() != tick) return;
            poses.push_back(obstacle->TickPoses());
            if (const auto* hammer = dynamic_cast<const Hammer*>(obstacle.Get()))
                seen.hammer[tick] = hammer->Shown();
        }
        seen.poses[tick] = poses;
    }

    // The ticks both saw, where every part stood alike on both (within far less than a
    // thousandth of a phase moves any part); failures name the first few.
    static int Agree(const Seen& a, const Seen& b, const char* what) {
        int common = 0, failures = 0;
        for (const auto& [tick, poses] : a.poses) {
            auto other = b.poses.find(tick);
            if (other == b.poses.end()) continue;
            ++common;
            for (size_t o = 0; o < poses.size(); ++o) {
                for (size_t p = 0; p < poses[o].size(); ++p) {
                    const auto& x = poses[o][p];
                    const auto& y = other->second[o][p];
                    const bool same = glm::length(x.position - y.position) < 1e-4f &&
                                      1 - std::abs(glm::dot(x.rotation, y.rotation)) < 1e-6f;
                    if (!same && failures++ < 5)
                        ADD_FAILURE()
                            << what << ": obstacle " << o << " part " << p << " differs at tick " << tick;
                }
            }
        }
        return common;
    }

    // Tick after tick, the hammer's phases are one step of its law from the tick before.
    static void FollowsTheLaw(const Seen& seen, const Hammer& hammer, const char* what) {
        int failures = 0;
        for (auto it = seen.hammer.begin(); it != seen.hammer.end(); ++it) {
            auto next = std::next(it);
            if (next == seen.hammer.end() || next->first != it->first + 1) continue;
            TwoSwingsState expected = it->second;
            phase::TickContext tick;
            tick.tick = next->first;
            hammer.Advance(expected, tick);
            const TwoSwingsState& shown = next->second;
            const bool same = float(expected.p1) == float(shown.p1) &&
                              float(expected.p2) == float(shown.p2) && bool(expected.d1) == bool(shown.d1) &&
                              bool(expected.d2) == bool(shown.d2);
            if (!same && failures++ < 5)
                ADD_FAILURE() << what << ": the hammer jumps at tick " << next->first << " to "
                              << float(shown.p1) << ", " << float(shown.p2) << " instead of "
                              << float(expected.p1) << ", " << float(expected.p2);
        }
    }

    void LayOut(const std::vector<int32_t>& map) {
        LoadRace();
        ASSERT_TRUE(RaceOf(*peers.front())->SpawnObstacles(map));
        ASSERT_TRUE(RunUntil([&] {
            for (auto& peer : peers)
                if (Obstacles(*peer).size() != 5) return false;
            return true;
        }));
    }

    void EveryKindAlike(const std::vector<int32_t>& map) {
        TestPeer& a = JoinOver(0.04, 0.01);
        TestPeer& b = JoinOver(0.06, 0.02);
        LayOut(map);
        // The first states reach the other peer a moment after the spawn.
        Run(0.5);
        Seen seenA, seenB;
        Watch(4, {{&a, &seenA}, {&b, &seenB}});
        EXPECT_GT(Agree(seenA, seenB, "holder and viewer"), 230);
        ASSERT_TRUE(Obstacles(a).front()->HasStateAuthority());
        EXPECT_FALSE(Obstacles(b).front()->HasStateAuthority());
    }

private:
    std::map<const TestPeer*, std::vector<Ref<MovingObstacleBase>>> _cached;
};

}  // namespace

TEST_F(ObstacleSync, TheHolderAndAViewerPoseHammersWallsForksRingsAndTheHighTrunkAlikeAtEveryTick) {
    EveryKindAlike({4, 5, 6, 7, 8});
}

TEST_F(ObstacleSync, TheHolderAndAViewerPoseTheLowTrunksFencesBladesPunchesAndNetAlikeAtEveryTick) {
    EveryKindAlike({9, 10, 11, 12, 3});
}

TEST_F(ObstacleSync, ALateJoinerPosesAlikeFromItsFirstTickAndAHandOverGoesOnWithoutAJump) {
    TestPeer& a = JoinOver(0.05, 0.01);
    TestPeer& b = JoinOver(0.05, 0.01);
    LayOut({4, 12, 10, 3, 7});
    Run(0.5);
    Seen seenA, seenB, seenC;
    Watch(1, {{&a, &seenA}, {&b, &seenB}});

    // A third peer joins while everything moves: the pieces come to it with their newest states.
    TestPeer& c = JoinOver(0.08, 0.02);
    ASSERT_TRUE(RunUntil([&] { return RaceOf(c) != nullptr; }));
    RaceOf(c)->SetTemplates(pieces, runner, runner);
    for (int frame = 0; frame < 600 && seenC.poses.empty(); ++frame) {
        app.RunFrame(FrameTime / 2);
        Note(a, seenA);
        Note(b, seenB);
        Note(c, seenC);
    }
    ASSERT_FALSE(seenC.poses.empty()) << "the late joiner never showed the obstacles";
    const net::Tick first = seenC.poses.begin()->first;
    ASSERT_TRUE(seenA.poses.count(first)) << "the holder never stood at tick " << first;
    Seen firstOfC;
    firstOfC.poses[first] = seenC.poses.at(first);
    EXPECT_EQ(Agree(seenA, firstOfC, "the late joiner's first tick"), 1);

    // The second peer takes the obstacles over from the first.
    for (MovingObstacleBase* obstacle : Obstacles(b)) obstacle->Object()->RequestStateAuthority();
    Watch(3, {{&a, &seenA}, {&b, &seenB}, {&c, &seenC}});
    for (MovingObstacleBase* obstacle : Obstacles(b)) EXPECT_TRUE(obstacle->HasStateAuthority());
    for (MovingObstacleBase* obstacle : Obstacles(a)) EXPECT_FALSE(obstacle->HasStateAuthority());
    EXPECT_GT(Agree(seenA, seenB, "the old holder and the new"), 170);
    EXPECT_GT(Agree(seenB, seenC, "the new holder and the late joiner"), 170);
    const Hammer* hammer = nullptr;
    for (MovingObstacleBase* obstacle : Obstacles(a))
        if ((hammer = dynamic_cast<const Hammer*>(obstacle))) break;
    ASSERT_NE(hammer, nullptr);
    FollowsTheLaw(seenA, *hammer, "the old holder");
    FollowsTheLaw(seenB, *hammer, "the new holder");
    FollowsTheLaw(seenC, *hammer, "the late joiner");
    EXPECT_GT(seenB.hammer.size(), 230u);
}
