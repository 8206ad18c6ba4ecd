/*
 * Runs real runners over short courses and checks how they move, fall, return, finish, fade and
 * change hands between peers. A test joins its peers, builds the course, starts the race, and then
 * steers through the holding flag of a peer's callbacks while ticks run. Progress is a percentage
 * of the course, and Units turns it into distance along the line, which is what most of the
 * expected numbers are derived from. What a peer sees of another's runner arrives later than on
 * the owner, so those checks wait for the state first. Match results come in as broadcast events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/Animator.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/json/Reader.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkTransform.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/physics/RigidBody.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "game/match/MatchController.hpp"
#include "game/race/CameraFollow.hpp"
#include "tests/game/race/RunnerFixture.hpp"

namespace {
// A flat course: 2 + 14 + 14 + 12 + 10 + 16 + 2 = 70 units, its pieces meeting at 16, 30, 42 and
// 52 units.
const std::vector<int32_t> FlatMap = {4, 5, 6, 10, 11};
// Halfway (34 of 68 units) is where the third obstacle begins: a checkpoint at 50 percent.
const std::vector<int32_t> HalfwayMap = {11, 11, 10, 10, 12};

// The user id and the rank sit behind shared pointers, so both levels are created before they are
// filled in.
MatchFinishMessage Finished(const std::string& user, int round, int rank) {
    MatchFinishMessage message;
    message.Round = round;
    message.Player = std::make_shared<MatchPresenceProfile>();
    message.Player->Profile = std::make_shared<MatchUserProfile>();
    message.Player->Profile->UserId = user;
    message.Player->Rank = rank;
    return message;
}

// The object that is drawn, which can stand elsewhere than the runner's own transform while it is
// being interpolated. The camera follows this one.
GameObject* VisualOf(const Player& runner) {
    return runner.GetGameObject().GetComponent<net::NetworkTransform>()->InterpolationTarget();
}
}  // namespace

TEST(RunnerState, TheNetworkedPropertiesTravelInTheirOrderWithTheirBounds) {
    auto names = [](const net::Schema& schema) {
        std::vector<std::string> found;
        for (const auto& field : schema.Fields()) found.push_back(field.name);
        return found;
    };
    // The whole list is compared, so a reordered, added or renamed property fails here. A bot has
    // the same properties first and its own one after them.
    const std::vector<std::string> human = {"_state", "_userId", "_lineIndex", "_timer", "_percentage"};
    EXPECT_EQ(names(net::SchemaOf<PlayerNetworkState>()), human);
    std::vector<std::string> bot = human;
    bot.push_back("_wait");
    EXPECT_EQ(names(net::SchemaOf<BotNetworkState>()), bot);

    PlayerNetworkState state;
    // 57.0004 is 57000.4 steps and 57.0006 is 57000.6, so plain truncation would pass the first
    // check and fail the second. Values beyond the range are clamped, as 130 is to 100, and a 40
    // character id is cut to 36.
    state._percentage = 57.0004f;
    EXPECT_EQ(state._percentage.Step(), 57000) << "thousandths of a percent";
    state._percentage = 57.0006f;
    EXPECT_EQ(state._percentage.Step(), 57001) << "rounded to the nearest";
    state._percentage = 130;
    EXPECT_FLOAT_EQ(state._percentage, 100);
    state._userId = std::string(40, 'u');
    EXPECT_EQ(state._userId.View().size(), 36u) << "a user id carries at most 36 characters";
}

TEST_F(RunnerTest, TheKnockDownBoxIsTallerWhileRunningAndTurnsWithTheRunner) {
    // Colliders just inside and just outside the box of a runner whose feet are at the origin.
    struct Case {
        PlayerState state;
        float heading;
        Vec3 at;
        int layer;
        bool trigger;
        bool hit;
    };
    // The pairs bracket the faces of the box. Its top lies between 1.28 and 1.32 while running and
    // between 1.18 and 1.22 otherwise; its sides lie between 0.18 and 0.22 from the middle. With a
    // half width of 0.2 the corner is at 0.2 times the square root of 2, about 0.28, so 0.25 along
    // x is inside at 45 degrees and outside at 0.
    const Case cases[] = {
        {PlayerState::Running, 0, {0, 1.28f, 0}, K::ObstacleLayer, false, true},
        {PlayerState::Running, 0, {0, 1.32f, 0}, K::ObstacleLayer, false, false},
        {PlayerState::Idle, 0, {0, 1.18f, 0}, K::ObstacleLayer, false, true},
        {PlayerState::Idle, 0, {0, 1.22f, 0}, K::ObstacleLayer, false, false},
        {PlayerState::Crouch, 0, {0, 1.22f, 0}, K::ObstacleLayer, false, false},
        {PlayerState::Climbing, 0, {0, 1.22f, 0}, K::ObstacleLayer, false, false},
        {PlayerState::Idle, 0, {0.18f, 0.6f, 0}, K::ObstacleLayer, false, true},
        {PlayerState::Idle, 0, {0.22f, 0.6f, 0}, K::ObstacleLayer, false, false},
        {PlayerState::Idle, 0, {0, 0.6f, -0.22f}, K::ObstacleLayer, false, false},
        // Turned 45 degrees, a corner of the box reaches 0.28 along x.
        {PlayerState::Idle, 45, {0.25f, 0.6f, 0}, K::ObstacleLayer, false, true},
        {PlayerState::Idle, 0, {0.25f, 0.6f, 0}, K::ObstacleLayer, false, false},
        // Only the obstacles' solid colliders count.
        {PlayerState::Idle, 0, {0, 0.6f, 0}, K::ObstacleLayer, true, false},
        {PlayerState::Idle, 0, {0, 0.6f, 0}, K::SeeThroughLayer, false, false},
        {PlayerState::Idle, 0, {0, 0.6f, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        // The collider is tiny, so its centre nearly marks the point that is tested.
        GameObject* obstacle = Obstacle(c.at, Vec3(0.01f), c.layer);
        obstacle->GetComponent<BoxCollider>()->SetTrigger(c.trigger);
        const RunnerRules::Box box =
            RunnerRules::KnockDownBox(c.state, Vec3(0), math::AngleAxis(c.heading, Vec3(0, 1, 0)));
        EXPECT_EQ(RunnerRules::HitsObstacle(obstacle->GetScene(), box), c.hit)
            << static_cast<int>(c.state) << " at " << c.at.x << ", " << c.at.y << ", " << c.at.z << " turned "
            << c.heading << " layer " << c.layer << (c.trigger ? " trigger" : "");
        // Switched off before it is destroyed, so that the next case meets its own collider alone,
        // whenever the destruction takes effect.
        obstacle->SetActive(false);
        GameObject::Destroy(obstacle);
    }
}

// One runner goes through all the cases in a single run. Piece 5 covers 16 to 30 units and is
// slow, piece 6 covers 30 to 42 and carries the runner, and piece 4 before them is plain.
TEST_F(RunnerTest, HoldingAdvancesAtTheCoursesSpeedAndReleasingStopsWhereTheCourseDoesNotCarry) {
    SetLaneOptions(5, {"Angle", "Slow"});
    SetLaneOptions(6, {"Angle", "Auto"});
    TestPeer& a = JoinRunners();
    BuildCourse(FlatMap, 1);
    Player* me = PlayerOf(a, "user-1");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->CurrentState(), PlayerState::Idle);

    // Held through the countdown, it stands where it was placed.
    a.callbacks->holding = true;
    StartRace();
    // 3.0 / 60 is 0.05 units, the way covered at 3 units a second in one sixtieth of a second, so
    // at most the first step of the race may already be made.
    EXPECT_LE(Units(me->Percentage()), 3.0f / 60 + 1e-3f);

    struct Case {
        const char* segment;
        float from;  // units along the line
        bool holding;
        float speed;  // units a second
        PlayerState state;
    };
    // The starting points must rise, since the runner does not go back between cases, and each
    // measurement must end inside its piece. The last one starts at 35 and covers about 0.9 s at 5
    // units a second, ending near 39.5, short of the piece's end at 42.
    const Case cases[] = {
        {"plain, held", 3, true, 3, PlayerState::Running},
        {"plain, released", 5, false, 0, PlayerState::Idle},
        {"slow, held", 18, true, 2, PlayerState::Running},
        {"slow, released", 20, false, 0, PlayerState::Idle},
        {"carried, held", 30.2f, true, 5, PlayerState::Running},
        {"carried, released", 35, false, 5, PlayerState::Running},
    };
    for (const Case& c : cases) {
        // Held again even after a released case, or the runner would stand still and not reach the
        // next starting point.
        a.callbacks->holding = true;
        ASSERT_TRUE(RunUntil([&] { return Units(me->Percentage()) >= c.from; }, 30)) << c.segment;
        a.callbacks->holding = c.holding;
        // Gives the new input a moment to take effect, so that the change of speed is not part of
        // the measurement.
        Run(0.1);
        const float units = Units(me->Percentage());
        const net::Tick tick = a.runner->Tick();
        Run(0.8);
        // The time is taken from the ticks that really ran, so rounding 0.8 s to whole ticks does
        // not spoil the speed.
        const double seconds = (a.runner->Tick() - tick) * a.runner->DeltaTime();
        EXPECT_NEAR((Units(me->Percentage()) - units) / seconds, c.speed, 0.02) << c.segment;
        EXPECT_EQ(me->CurrentState(), c.state) << c.segment;
        // The runner stands where its progress says, facing along the line.
        EXPECT_NEAR(me->GetTransform().Position().z, Units(me->Percentage()), 1e-2) << c.segment;
    }
}

// The fall is checked on two peers, the runner's own and one that only receives its state, because
// both have to let the body go limp and bring it back.
TEST_F(RunnerTest, AKnockedDownRunnerLiesLimpAndIsBackAtTheLastCheckpointFourSecondsLater) {
    TestPeer& a = JoinRunners();
    TestPeer& b = JoinRunners();
    BuildCourse(HalfwayMap, 2);
    StartRace();
    Player* mine = PlayerOf(a, "user-1");
    Player* theirView = PlayerOf(b, "user-1");
    ASSERT_TRUE(mine && theirView);
    ASSERT_FLOAT_EQ(Units(50), 34) << "the course's middle is a checkpoint";

    a.callbacks->holding = true;
    // 57 percent of 68 units is 38.76, nearly 5 units past the checkpoint at 34, so a return to
    // the checkpoint cannot be mistaken for getting up on the spot.
    ASSERT_TRUE(RunUntilAt(mine, 57));
    a.callbacks->holding = false;
    Run(0.1);
    ASSERT_LT(mine->Percentage(), 57.2f);
    ASSERT_EQ(mine->CurrentState(), PlayerState::Idle);

    // An obstacle's arm swings into it.
    const Vec3 feet = mine->GetTransform().Position();
    Obstacle(feet + Vec3(0, 0.8f, 0.1f), Vec3(0.6f, 0.2f, 0.2f));
    ASSERT_TRUE(RunUntil([&] { return mine->CurrentState() == PlayerState::Dead; }, 0.1));
    // The four seconds are counted from this tick on the owner. The other peer learns of the fall
    // later and gets its own wait.
    const net::Tick down = a.runner->Tick();
    ASSERT_TRUE(RunUntil([&] { return theirView->CurrentState() == PlayerState::Dead; }, 0.5));
    Run(0.1);
    // While limp, the body is moved by physics: not kinematic, its capsule switched on and the
    // animator off. The loop after the return expects the reverse of each.
    for (Player* view : {mine, theirView}) {
        ASSERT_EQ(view->LimpBodies().size(), 1u);
        RigidBody* body = view->LimpBodies().front().Get();
        EXPECT_TRUE(view->IsLimp());
        EXPECT_FALSE(body->IsKinematic());
        EXPECT_TRUE(body->GetGameObject().GetComponent<CapsuleCollider>()->Enabled());
        EXPECT_FALSE(view->GetGameObject().GetComponentInChildren<Animator>()->Enabled());
    }
    const float limpAt = mine->LimpBodies().front()->GetTransform().Position().z;
    Run(0.5);
    EXPECT_NE(mine->LimpBodies().front()->GetTransform().Position().z, limpAt) << "the limp body tumbles";

    ASSERT_TRUE(RunUntil([&] { return mine->CurrentState() != PlayerState::Dead; }, 5));
    // The allowance of 1.5 / 60 s is one and a half steps of a sixtieth of a second, as the state
    // is looked at between ticks.
    EXPECT_NEAR((a.runner->Tick() - down) * a.runner->DeltaTime(), 4.0, 1.5 / 60);
    EXPECT_EQ(mine->CurrentState(), PlayerState::Idle);
    EXPECT_NEAR(mine->Percentage(), 50, 1e-3);
    EXPECT_NEAR(mine->GetTransform().Position().z, 34, 1e-2);
    // The camera jumped to it.
    EXPECT_EQ(camera->Target(), VisualOf(*mine));
    // A camera that eased over, or a drawn object that glided back from the place of the fall,
    // would still be on its way at this moment.
    EXPECT_NEAR(glm::length(camera->GetTransform().Position() - camera->GoalPosition()), 0, 1e-3);
    EXPECT_NEAR(VisualOf(*mine)->GetTransform().Position().z, 34, 1e-2);

    ASSERT_TRUE(RunUntil([&] { return theirView->CurrentState() == PlayerState::Idle; }, 0.5));
    Run(0.1);
    for (Player* view : {mine, theirView}) {
        RigidBody* body = view->LimpBodies().front().Get();
        EXPECT_FALSE(view->IsLimp());
        EXPECT_TRUE(body->IsKinematic());
        EXPECT_FALSE(body->GetGameObject().GetComponent<CapsuleCollider>()->Enabled());
        // The position is local to the parent, so the rest pose is the same wherever on the course
        // the runner returns.
        EXPECT_NEAR(glm::length(body->GetTransform().LocalPosition() - Vec3(0, 0.75f, 0)), 0, 1e-5)
            << "back at its rest pose";
        EXPECT_TRUE(view->GetGameObject().GetComponentInChildren<Animator>()->Enabled());
    }
}

TEST_F(RunnerTest, AStandingRunnerUnderALowObstacleIsKnockedDownOnceItRuns) {
    TestPeer& a = JoinRunners();
    BuildCourse(FlatMap, 1);
    StartRace();
    Player* me = PlayerOf(a, "user-1");
    // 1.25 above its feet: above a standing runner's box, inside a running one's.
    Obstacle(me->GetTransform().Position() + Vec3(0, 1.25f, 0.05f), Vec3(0.3f, 0.02f, 0.3f));
    // The plate is only 0.02 thick, so it fits between the top of the standing box at 1.2 and that
    // of the running box at 1.3. Half a second of standing under it must change nothing.
    Run(0.5);
    EXPECT_EQ(me->CurrentState(), PlayerState::Idle);
    a.callbacks->holding = true;
    ASSERT_TRUE(RunUntil([&] { return me->CurrentState() == PlayerState::Dead; }, 0.2));
    // Under 0.1 units shows that the taller box caused the fall as the run began, not a later
    // collision along the line.
    EXPECT_LT(Units(me->Percentage()), 0.1f);
}

TEST_F(RunnerTest, TheFinishIsReportedOnceAndTheHudNeverHearsMoreThanTheWholeCourse) {
    TestPeer& a = JoinRunners();
    BuildCourse(FlatMap, 1);
    Player* me = PlayerOf(a, "user-1");
    // Placed: the ready message names the user and the runner's networked object.
    const std::vector<Message> ready = Messages(MatchOpCode::ClientReadyOpCode);
    ASSERT_EQ(ready.size(), 1u);
    auto readyMessage = json::Read<ClientReadyMessage>(ready.front().state);
    ASSERT_TRUE(readyMessage && *readyMessage);
    EXPECT_EQ((*readyMessage)->UserId.value_or(""), "user-1");
    EXPECT_EQ(static_cast<uint32_t>((*readyMessage)->Index), me->Object()->RawId());

    // Created before the start so that its entries cover the run from the first step.
    ProgressLog hud;
    StartRace();
    a.callbacks->holding = true;
    double finishedAt = -1;
    ASSERT_TRUE(RunUntil(
        [&] {
            // Keeps the time of the first look that finds the runner finished.
            if (me->CurrentState() == PlayerState::Finish && finishedAt < 0)
                finishedAt = a.runner->SimulationTime();
            return finishedAt >= 0;
        },
        30));
    // A runner that reported its finish again while staying finished would leave a second message
    // during this second.
    Run(1);
    EXPECT_EQ(me->CurrentState(), PlayerState::Finish) << "the runner stays finished while the race runs";
    EXPECT_FLOAT_EQ(me->Percentage(), 100);
    const std::vector<Message> finish = Messages(MatchOpCode::ClientFinishOpCode);
    ASSERT_EQ(finish.size(), 1u);
    auto finishMessage = json::Read<ClientFinishMessage>(finish.front().state);
    ASSERT_TRUE(finishMessage && *finishMessage);
    EXPECT_EQ((*finishMessage)->UserId.value_or(""), "user-1");
    // The reported time is in milliseconds. It may be earlier than the time noted above by one
    // tick, 1000 / 60 or about 16.7 ms, rounded up to 17, but not later.
    EXPECT_LE((*finishMessage)->Time, static_cast<int64_t>(finishedAt * 1000));
    EXPECT_GE((*finishMessage)->Time, static_cast<int64_t>(finishedAt * 1000) - 17);

    ASSERT_FALSE(hud.entries.empty());
    float most = 0;
    for (const ProgressLog::Entry& entry : hud.entries) {
        // Progress is reported as a fraction from 0 to 1, unlike the runner's own percentage. The
        // largest entry has to reach 1 exactly, so the last stretch is reported too.
        EXPECT_EQ(entry.colorIndex, me->ColorIndex());
        EXPECT_GE(entry.progress, 0);
        EXPECT_LE(entry.progress, 1);
        most = std::max(most, entry.progress);
    }
    EXPECT_FLOAT_EQ(most, 1);

    // A qualifying place of its own user makes it dance; another user's does nothing.
    EventManager::Broadcast("match:finish", Finished("user-9", 1, 1));
    // No frame runs between the broadcast and the check, so the runner has to react within the
    // broadcast itself.
    EXPECT_EQ(me->CurrentState(), PlayerState::Finish);
    EventManager::Broadcast("match:finish", Finished("user-1", 1, 2));
    EXPECT_EQ(me->CurrentState(), PlayerState::Dancing);
}

TEST_F(RunnerTest, OnlyAQualifyingOrWinningPlaceMakesARunnerDance) {
    TestPeer& a = JoinRunners();
    BuildCourse(FlatMap, 1);
    Player* me = PlayerOf(a, "user-1");
    struct Case {
        int round, rank;
        bool dances;
    };
    // Round 1 lets two places through, round 2 has a single winner, and a first place in round 3
    // counts for nothing.
    for (const Case& c : {Case{1, 1, true}, Case{1, 2, true}, Case{1, 3, false}, Case{2, 1, true},
                          Case{2, 2, false}, Case{3, 1, false}}) {
        // The state is written directly, so no race has to be run. It is set anew for each case,
        // as a dance from the case before would otherwise carry over.
        me->State()._state = static_cast<int64_t>(PlayerState::Finish);
        EventManager::Broadcast("match:finish", Finished("user-1", c.round, c.rank));
        EXPECT_EQ(me->CurrentState() == PlayerState::Dancing, c.dances)
            << "round " << c.round << " rank " << c.rank;
    }
}

TEST_F(RunnerTest, AfterRoundOneTheTwoBestGoBackToTheStartAndTheOthersLeaveTheRace) {
    TestPeer& a = JoinRunners();
    TestPeer& b = JoinRunners();
    BuildCourse(FlatMap, 2);
    AddBots({"bot-a", "bot-b"}, 4);
    StartRace();
    a.callbacks->holding = b.callbacks->holding = true;
    // Four seconds at 3 units a second are about 12 of 70 units, or 17 percent, far enough from
    // the start for the later return to 0 to mean something.
    Run(4);
    a.callbacks->holding = b.callbacks->holding = false;
    Run(0.1);
    ASSERT_GT(PlayerOf(a, "user-1")->Percentage(), 10);
    ASSERT_GT(BotOf(a, "bot-a")->Percentage(), 3);

    EventManager::Broadcast("match:end",
                            EndOfRound(1, {{"bot-a", 1}, {"user-1", 2}, {"user-2", 3}, {"bot-b", 4}}));
    Run(1.9);
    EXPECT_GT(PlayerOf(a, "user-1")->Percentage(), 10) << "the outcome waits two seconds";
    EXPECT_TRUE(PlayerOf(a, "user-2") && BotOf(a, "bot-b"));
    // 1.9 s and then 0.2 s more bracket the two second wait.
    Run(0.2);
    for (TestPeer* peer : {&a, &b}) {
        // Looked up anew on each peer, because some of the runners have left the race by now.
        Player* second = PlayerOf(*peer, "user-1");
        Bot* first = BotOf(*peer, "bot-a");
        ASSERT_TRUE(second && first);
        EXPECT_FLOAT_EQ(second->Percentage(), 0);
        EXPECT_EQ(second->CurrentState(), PlayerState::Idle);
        EXPECT_FLOAT_EQ(first->Percentage(), 0);
        EXPECT_EQ(first->CurrentState(), PlayerState::Idle);
        EXPECT_FALSE(PlayerOf(*peer, "user-2")) << "the third is out";
        EXPECT_FALSE(BotOf(*peer, "bot-b")) << "the fourth is out";
    }
    Run(0.8);
    EXPECT_FLOAT_EQ(BotOf(a, "bot-a")->Percentage(), 0) << "put back, the bot pauses first";
    net::NetworkObject* out = nullptr;
    // Passes both when no object is registered for the player and when the one registered is null.
    EXPECT_FALSE(b.runner->TryGetPlayerObject(b.runner->LocalPlayer(), out) && out);

    // The end of the race saddens whoever stands, kneels or runs.
    RaceOf(a)->ReceivedEndSignal(EndOfRound(2, {}));
    // The signal was given to the first peer's race object alone; the second has to learn of the
    // end over the network.
    ASSERT_TRUE(RunUntil([&] { return RaceOf(b)->IsFinished(); }, 0.5));
    Run(0.1);
    EXPECT_EQ(PlayerOf(a, "user-1")->CurrentState(), PlayerState::Sad);
    EXPECT_EQ(BotOf(a, "bot-a")->CurrentState(), PlayerState::Sad);
}

TEST_F(RunnerTest, ARemoteRunnerFadesOnNarrowPassagesOnceEachWayAndTheLocalOneNever) {
    SetLaneOptions(10, {"Angle", "Narrow"});
    TestPeer& a = JoinRunners();
    TestPeer& b = JoinRunners();
    BuildCourse(FlatMap, 2);
    AddBots({"bot-a"}, 3);
    StartRace();
    Player* own = PlayerOf(a, "user-1");
    Player* remote = PlayerOf(b, "user-1");
    Bot* bot = BotOf(a, "bot-a");
    ASSERT_TRUE(own && remote && bot);
    const Color color = match->GetColor(remote->ColorIndex());
    struct Switches {
        int count = 0;
        bool last = false;
        std::vector<float> at;  // progress when they switched
    };
    Switches ownSwitches, remoteSwitches, botSwitches;
    // Counts changes, not ticks spent faded. The last value starts as not faded, so one narrow
    // piece gives exactly two switches, on and off. The runner's type is left open because players
    // and bots are both watched.
    auto watch = [](Switches& s, auto* runner) {
        if (runner->Faded() == s.last) return;
        s.last = runner->Faded();
        ++s.count;
        s.at.push_back(runner->Percentage());
    };
    a.callbacks->holding = true;
    bool sawFaded = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            watch(ownSwitches, own);
            watch(remoteSwitches, remote);
            watch(botSwitches, bot);
            // The material is looked at once, on the first look that finds the runner faded.
            if (remote->Faded() && !sawFaded) {
                sawFaded = true;
                const Color& worn = remote->Body()->GetMaterial().color;
                EXPECT_NEAR(worn.a, 0.35f, 1e-6) << "the see-through copy";
                EXPECT_NEAR(worn.r, color.r, 1e-6) << "in the runner's colour";
                EXPECT_NEAR(worn.g, color.g, 1e-6);
            }
            // 80 percent of 70 units is 56, past the narrow piece's end at 52, so both switches
            // lie behind the two runners.
            return remote->Percentage() > 80 && bot->Percentage() > 80;
        },
        40));
    // The same runner crosses the same piece as the remote view below, so the difference comes
    // from who is looking.
    EXPECT_EQ(ownSwitches.count, 0) << "the local player's own runner never fades";
    ASSERT_EQ(remoteSwitches.count, 2);
    // Drawn a little behind the newest state it has.
    EXPECT_NEAR(Units(remoteSwitches.at[0]), 42, 0.5) << "on at the narrow piece's start";
    EXPECT_NEAR(Units(remoteSwitches.at[1]), 52, 0.5) << "off at its end";
    EXPECT_EQ(botSwitches.count, 2) << "a bot fades on every peer, its own too";
    EXPECT_FLOAT_EQ(remote->Body()->GetMaterial().color.a, 1) << "its own material again";
    EXPECT_FLOAT_EQ(remote->Body()->GetMaterial().color.r, color.r);
}

// The peer holding the race and the course pauses mid-race: its race object lets go of what it
// holds, then its session shuts down as the match controller does on a pause. The other peer
// takes the race object and the pieces and the race goes on: still running, its runner still
// moving, a bot of the holder's still run by someone.
TEST_F(RunnerTest, WhenTheHoldingPeerPausesTheOtherTakesTheRaceAndItGoesOn) {
    TestPeer& a = JoinRunners();
    TestPeer& b = JoinRunners();
    BuildCourse(FlatMap, 2);
    AddBots({"bot-a"}, 3);
    StartRace();
    a.callbacks->holding = b.callbacks->holding = true;
    Run(1);
    // The handover proves nothing unless the first peer holds the race at this point and the
    // second does not.
    ASSERT_TRUE(RaceOf(a)->HasStateAuthority());
    ASSERT_FALSE(RaceOf(b)->HasStateAuthority());

    // What its race object does on the pause (the world's pause would reach every peer here).
    RaceOf(a)->ReleaseAuthority();
    a.runner->Shutdown();
    ASSERT_TRUE(RunUntil([&] { return RaceOf(b)->HasStateAuthority(); }, 2)) << "the race object goes to b";
    for (net::NetworkObject* piece : Pieces(b)) EXPECT_TRUE(piece->HasStateAuthority());
    // Five pieces of the map plus the start and the finish.
    EXPECT_EQ(Pieces(b).size(), 7u) << "the course stays whole";
    EXPECT_TRUE(RaceOf(b)->IsRunning());

    Player* mine = PlayerOf(b, "user-2");
    Bot* bot = BotOf(b, "bot-a");
    ASSERT_TRUE(mine && bot);
    // The second peer is still holding, so in two seconds its runner should gain far more than the
    // 1 percent, 0.7 units, asked for below.
    const float before = mine->Percentage();
    const float botBefore = bot->Percentage();
    Run(2);
    EXPECT_TRUE(RaceOf(b)->IsRunning()) << "the race runs on without the paused peer";
    EXPECT_GT(mine->Percentage(), before + 1) << "the remaining runner keeps moving";
    EXPECT_GT(bot->Percentage(), botBefore) << "the bot, now b's, runs on";
    EXPECT_FALSE(PlayerOf(b, "user-1")) << "the paused player's runner left with its session";
}
