#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Transform.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/tween/Ease.hpp"
#include "game/obstacles/Fences.hpp"
#include "game/obstacles/SwingingObstacles.hpp"
#include "tests/game/race/RunnerFixture.hpp"

namespace {

// The game's runners on a course of test pieces with the shipped hammer and fence pieces in it.
class ObstacleRunners : public RunnerTest {
protected:
    ObstacleRunners() {
        pieces[4] = Assets::Load("course/Obstacle_1003");
        pieces[10] = Assets::Load("course/Obstacle_1009");
    }

    template <class K>
    static K* Find(const TestPeer& peer) {
        for (net::NetworkObject* piece : Pieces(peer))
            if (K* kind = piece->GetGameObject().GetComponent<K>()) return kind;
        return nullptr;
    }

    // Frames, each after a step of the test, until the condition holds or the time is up.
    bool Frames(double seconds, const std::function<void()>& before, const std::function<bool()>& until) {
        for (int frame = 0; frame < seconds * 60; ++frame) {
            before();
            app.RunFrame(FrameTime);
            if (until()) return true;
        }
        return false;
    }
};

float HammerAngle(float phase) { return easing::Between(Ease::InOutCubic, -90, 90, phase); }

}  // namespace

// The runner belongs to the peer that does not hold the course: it is knocked down by that
// peer's own copy of the hammer, which comes at the same tick as the holder's.
TEST_F(ObstacleRunners, ARunnerStandingInAHammersSweepIsKnockedDownWhenTheHeadComes) {
    TestPeer& a = JoinRunners();
    TestPeer& b = JoinRunners();
    BuildCourse({4, 5, 5, 5, 5}, 2);
    Hammer* held = Find<Hammer>(a);
    Hammer* viewed = Find<Hammer>(b);
    ASSERT_TRUE(held && viewed);
    ASSERT_TRUE(held->HasStateAuthority());
    // Both heads parked high: the first over the way in, the second over the way out.
    bool swinging = false;
    auto park = [&] {
        if (!swinging) {
            held->State().p1 = 1;
            held->State().d1 = true;
        }
        held->State().p2 = 0;
        held->State().d2 = false;
    };
    StartRace();
    Player* runner = PlayerOf(b, "user-2");
    ASSERT_NE(runner, nullptr);
    const float under = held->GetTransform().Position().z - 2;  // the first pivot

    b.callbacks->holding = true;
    ASSERT_TRUE(Frames(10, park, [&] { return runner->GetTransform().Position().z >= under; }));
    b.callbacks->holding = false;
    ASSERT_FALSE(Frames(1, park, [&] { return runner->CurrentState() == PlayerState::Dead; }))
        << "a parked hammer leaves it standing";
    EXPECT_NEAR(runner->GetTransform().Position().z, under, 0.1f);

    // Let go of the first head: it swings down from the top and through the runner.
    swinging = true;
    ASSERT_TRUE(Frames(3, park, [&] { return runner->CurrentState() == PlayerState::Dead; }));
    const float angle = HammerAngle(viewed->Shown().p1);
    EXPECT_LT(std::abs(angle), 20) << "it falls when the head is at the bottom of its swing, not at "
                                   << angle;
    EXPECT_LT(viewed->Shown().p1, 0.6f) << "on the head's first way down";
    ASSERT_TRUE(RunUntil([&] { return PlayerOf(a, "user-2")->CurrentState() == PlayerState::Dead; }, 0.5))
        << "every peer sees it fall";
}

TEST_F(ObstacleRunners, ABotStopsBeforeARaisedFenceAndGoesOnOnceItDrops) {
    TestPeer& a = JoinRunners();
    BuildCourse({10, 5, 5, 5, 5}, 1);
    AddBots({"bot-a"}, 2);
    Bot* bot = BotOf(a, "bot-a");
    Fences* fences = Find<Fences>(a);
    ASSERT_TRUE(bot && fences);
    ASSERT_EQ(bot->LineIndex(), 3);
    // The fences stand still: the one of the first row over the bot's lane up, the rest down.
    fences->SetEnabled(false);
    RowState<6>& state = fences->State();
    for (size_t i = 0; i < Fences::NUM; ++i) state.percentages[i] = i == 1 ? 1.0f : 0.0f;
    fences->Pose(state);
    const float fence = fences->GetGameObject().Find("Fence1")->GetTransform().Position().z;

    StartRace();
    float z = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            const float now = bot->GetTransform().Position().z;
            const bool stopped = now == z && now > fence - 1;
            z = now;
            return stopped;
        },
        10));
    Run(3);
    EXPECT_EQ(bot->GetTransform().Position().z, z) << "it waits while the fence stands";
    EXPECT_LT(z, fence - 0.1f - 0.2f) << "its look-ahead box stops it before the fence reaches it";
    EXPECT_GT(z, fence - 0.1f - 0.7f - 0.06f);
    EXPECT_NE(bot->CurrentState(), PlayerState::Dead);

    state.percentages[1] = 0.0f;
    fences->Pose(state);
    ASSERT_TRUE(RunUntil([&] { return bot->GetTransform().Position().z > fence + 3; }, 4))
        << "once the fence is down it runs over it";
    EXPECT_NE(bot->CurrentState(), PlayerState::Dead);
}
