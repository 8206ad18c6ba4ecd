#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/json/Reader.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/physics/Collider.hpp"
#include "tests/game/race/RunnerFixture.hpp"

namespace {
const std::vector<int32_t> FlatMap = {4, 5, 6, 10, 11};

// The pauses a bot takes as its timer is set: how long, and where it stands.
class Pauses {
public:
    explicit Pauses(const Bot& bot) : _bot(bot) {}
    struct Pause {
        double seconds;
        float z;
    };
    void Watch(const net::NetworkRunner& runner) {
        const net::Tick target = _bot.State()._timer.TargetTick();
        if (target == _last) return;
        _last = target;
        if (target != 0 && _bot.CurrentState() != PlayerState::Dead)
            taken.push_back(
                {(target - runner.Tick()) * runner.DeltaTime(), _bot.GetTransform().Position().z});
    }
    std::vector<Pause> taken;

private:
    const Bot& _bot;
    net::Tick _last = 0;
};
}  // namespace

TEST_F(RunnerTest, ABotStandsOneToTwoSecondsEvenWhereTheCourseCarriesThenRunsToItsOneFinish) {
    SetLaneOptions(0, {"Angle", "Auto"});
    TestPeer& a = JoinRunners();
    TestPeer& b = JoinRunners();
    BuildCourse(FlatMap, 2);
    const std::vector<std::string> bots = {"bot-a", "bot-b"};
    AddBots(bots, 4);
    // Each bot said it was ready once, from the peer that spawned it, with its own user id.
    std::map<std::string, int> ready;
    for (const Message& message : Messages(MatchOpCode::ClientReadyOpCode)) {
        auto read = json::Read<ClientReadyMessage>(message.state);
        ASSERT_TRUE(read && *read);
        ++ready[(*read)->UserId.value_or("")];
    }
    EXPECT_EQ(ready, (std::map<std::string, int>{{"user-1", 1}, {"user-2", 1}, {"bot-a", 1}, {"bot-b", 1}}));

    StartRace();
    const net::Tick started = a.runner->Tick();
    // The first decision is the pause: one tick carried by the start piece, then it stands.
    Run(0.05);
    std::map<std::string, float> standing;
    for (const std::string& id : bots) {
        standing[id] = BotOf(a, id)->Percentage();
        EXPECT_LE(Units(standing[id]), 2 * 5.0f / 60) << id;
    }
    std::map<std::string, double> movedAfter;
    ASSERT_TRUE(RunUntil(
        [&] {
            for (const std::string& id : bots)
                if (!movedAfter.count(id) && BotOf(a, id)->Percentage() > standing[id])
                    movedAfter[id] = (a.runner->Tick() - started) * a.runner->DeltaTime();
            return movedAfter.size() == bots.size();
        },
        3));
    for (const std::string& id : bots) {
        // Measured from the tick the test saw the race running, which may be up to two after the
        // first (a frame may run two ticks when the session's clock catches up).
        EXPECT_GE(movedAfter[id], 1.0 - 2.5 / 60) << id;
        EXPECT_LE(movedAfter[id], 2.0 + 2.5 / 60) << id;
    }

    ASSERT_TRUE(RunUntil(
        [&] {
            for (const std::string& id : bots)
                if (BotOf(a, id)->CurrentState() != PlayerState::Finish) return false;
            return true;
        },
        40));
    Run(1);
    std::map<std::string, int> finished;
    for (const Message& message : Messages(MatchOpCode::ClientFinishOpCode)) {
        auto read = json::Read<ClientFinishMessage>(message.state);
        ASSERT_TRUE(read && *read);
        ++finished[(*read)->UserId.value_or("")];
    }
    EXPECT_EQ(finished, (std::map<std::string, int>{{"bot-a", 1}, {"bot-b", 1}}));
    for (const std::string& id : bots) EXPECT_EQ(BotOf(b, id)->CurrentState(), PlayerState::Finish) << id;
}

TEST_F(RunnerTest, ABotStopsForAnObstacleAheadAndGoesOnOnlyOnceTheWayIsClear) {
    TestPeer& a = JoinRunners();
    BuildCourse(FlatMap, 1);
    AddBots({"bot-a"}, 2);
    Bot* bot = BotOf(a, "bot-a");
    ASSERT_EQ(bot->LineIndex(), 3);
    const float x = bot->GetTransform().Position().x;
    // A wall across its lane 8 units on, on the obstacles' layer; its triggers and other layers'
    // colliders there are no obstacle.
    GameObject* wall = Obstacle(Vec3(x, 0.5f, 8), Vec3(0.6f, 1, 0.1f));
    GameObject* trigger = Obstacle(Vec3(x, 0.5f, 5), Vec3(0.6f, 1, 0.1f));
    trigger->GetComponent<BoxCollider>()->SetTrigger(true);
    Obstacle(Vec3(x, 0.5f, 6), Vec3(0.6f, 1, 0.1f), K::SeeThroughLayer);

    StartRace();
    Pauses pauses(*bot);
    // It runs up to the wall and stands before it, looking again after each pause.
    float z = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            pauses.Watch(*a.runner);
            const float now = bot->GetTransform().Position().z;
            const bool stopped = now == z && now > 7;
            z = now;
            return stopped;
        },
        10));
    for (int frame = 0; frame < 6 * 60; ++frame) {
        pauses.Watch(*a.runner);
        Run(1.0 / 60);
    }
    EXPECT_EQ(bot->GetTransform().Position().z, z) << "it does not move while the way is blocked";
    EXPECT_GT(z, 8 - 0.05f - 0.7f - 0.06f);
    EXPECT_LT(z, 8 - 0.05f - 0.2f) << "its look-ahead box stops it before the wall reaches it";
    EXPECT_NE(bot->CurrentState(), PlayerState::Dead);
    int atTheWall = 0;
    for (const Pauses::Pause& pause : pauses.taken) {
        // A pause is whole ticks, rounded up, and seen at most a tick after it was set.
        const double tick = a.runner->DeltaTime();
        if (pause.z < 1) {
            EXPECT_GE(pause.seconds, 1 - tick - 1e-6) << "the pause after its placement";
            EXPECT_LE(pause.seconds, 2 + tick + 1e-6) << "the pause after its placement";
            continue;
        }
        EXPECT_NEAR(pause.z, z, 1e-4) << "it stops for nothing but the wall";
        EXPECT_GE(pause.seconds, 0.5 - tick - 1e-6);
        EXPECT_LE(pause.seconds, 1.5 + tick + 1e-6);
        ++atTheWall;
    }
    EXPECT_GE(atTheWall, 4) << "it looks again after every pause";

    // The wall goes: it runs on at most one pause later.
    GameObject::Destroy(wall);
    Run(1.5 + 2.0 / 60);
    EXPECT_GT(bot->GetTransform().Position().z, z);
}
