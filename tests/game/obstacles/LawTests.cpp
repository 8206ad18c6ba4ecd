/*
 * Checks the rules that move the obstacles, without a running match. The first tests take the
 * phase arithmetic alone: stepping, turning, wrapping, tick stamps and picks. The fixture then
 * instantiates real pieces and drives them by hand: Advance changes a state by one tick, and Pose
 * places the parts from that state. Since the state lives in the test, each step can be checked on
 * its own. Phases are stored in thousandths, so most expected values are rounded ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/Random.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Transform.hpp"
#include "game/obstacles/Blades.hpp"
#include "game/obstacles/Fences.hpp"
#include "game/obstacles/PunchingWall.hpp"
#include "game/obstacles/SwingingObstacles.hpp"
#include "tests/support/TempDir.hpp"

using phase::Axis;

namespace {

// One tick at the game's rate.
phase::TickContext TickAt(net::Tick tick, uint32_t objectId = 7) {
    // Sets only the tick and the object id. The time step stays at the context's default, which
    // the expected values take as a sixtieth of a second.
    phase::TickContext context;
    context.tick = tick;
    context.objectId = objectId;
    return context;
}

// The shipped pieces, built in a headless scene but never spawned, so only what a test asks of
// their law moves them.
class ObstacleLaw : public ::testing::Test {
protected:
    // A scene has to be loaded before pieces are instantiated; an empty one is enough.
    ObstacleLaw() : app(PlatformServices::Headless(dir.Path())) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
    }

    // Loads the piece by its number and returns its component of kind K. Each call makes a new
    // instance, so tests do not share parts.
    template <class K>
    K& Piece(int id) {
        GameObject* piece = Instantiate(*Assets::Load("course/Obstacle_" + std::to_string(id)));
        K* kind = piece->GetComponent<K>();
        EXPECT_NE(kind, nullptr) << id;
        return *kind;
    }

    // Declared before the app, which takes its path: members are built in this order and destroyed
    // in reverse, so the directory outlives the app.
    TempDir dir;
    Application app;
};

// How far a part's local rotation is from its rest turned by degrees about an axis.
float TurnError(const GameObject& part, const Quat& rest, Axis axis, float degrees) {
    // The turn is multiplied on the right, so it is about the part's own axis at rest. A
    // quaternion and its negative are the same rotation, hence the absolute value; whole turns
    // therefore vanish, and 540 degrees reads as 180. The result is 1 minus the cosine of half the
    // angle between the two, so a limit of 1e-5 allows about half a degree.
    const Quat expected = rest * phase::Turn(axis, degrees);
    return 1 - std::abs(glm::dot(expected, part.GetTransform().LocalRotation()));
}

// Position and rotation are copies, so they keep the rest pose while the part behind the pointer
// moves.
struct Rested {
    GameObject* part;
    Vec3 position;
    Quat rotation;
};
// Has to be called before the first Pose, or the moved part would be taken for the rest.
Rested Rest(GameObject& piece, const std::string& name) {
    GameObject* part = piece.Find(name);
    EXPECT_NE(part, nullptr) << name;
    return {part, part->GetTransform().LocalPosition(), part->GetTransform().LocalRotation()};
}

}  // namespace

TEST(PhaseLaw, BackAndForthTurnsAtTheStoredEndsAndStaysOnTheInterval) {
    struct Case {
        float phase;
        bool direction;
        float step;
        float phaseAfter;
        bool directionAfter;
    };
    // The step of a 3-second run at 60 ticks is 0.00556, which the write rounds to 0.006.
    const float step = phase::StepOf(1.0f / 60, 3);
    // Standing on an end flips the direction whichever way it points. From 0 going down that gives
    // a step up at once; from 0 going up it turns down, is clamped at 0 and leaves on the next
    // tick. Reaching an end from inside, as 0.998 does, clamps but does not flip yet.
    for (const Case& c : {Case{0, false, step, 0.006f, true}, Case{1, true, step, 0.994f, false},
                          Case{0.5f, true, step, 0.506f, true}, Case{0.5f, false, step, 0.494f, false},
                          Case{0.998f, true, step, 1, true}, Case{0.003f, false, step, 0, false},
                          Case{0, true, step, 0, false}, Case{1, false, step, 1, true}}) {
        phase::Phase p;
        // The start goes through the stored type, so the step begins from a value the state could
        // really hold.
        p = c.phase;
        net::Bool d = c.direction;
        const phase::Swing swing = phase::BackAndForth(p, d, c.step, c.step);
        // Rounding happens on this write: 0.5 + 0.00556 = 0.50556 becomes 0.506.
        p = swing.phase;
        EXPECT_FLOAT_EQ(p, c.phaseAfter) << c.phase << (c.direction ? " up" : " down");
        EXPECT_EQ(swing.direction, c.directionAfter) << c.phase << (c.direction ? " up" : " down");
    }
}

TEST(PhaseLaw, AnEndlessPhaseWrapsToTheExcessAndNeverHoldsOne) {
    struct Case {
        float phase;
        float step;
        float after;
    };
    // Wrapping keeps the excess: 0.999 + 0.002 = 1.001 gives 0.001, and 0.998 + 0.002 lands on 1
    // and gives 0. With a 10-second turn the step is 0.00167, so 0.999 leaves an excess of
    // 0.00067, stored as 0.001.
    for (const Case& c :
         {Case{0.999f, 0.002f, 0.001f}, Case{0.998f, 0.002f, 0}, Case{0.5f, 1.0f / 300, 0.503f},
          Case{0.999f, phase::StepOf(1.0f / 60, 10), 0.001f}, Case{0, 0, 0}}) {
        phase::Phase p;
        p = phase::Endless(c.phase, c.step);
        EXPECT_FLOAT_EQ(p, c.after) << c.phase << " + " << c.step;
        EXPECT_LT(p, 1.0f);
    }
    EXPECT_EQ(phase::StepOf(1.0f / 60, 0), 0) << "a duration that is not positive moves nothing";
}

TEST(PhaseLaw, TheStampOfATickIsReadBackAsThatTickUpToItsWindow) {
    // The smallest tick here is 300 and the window is shorter than 256, so now - back does not run
    // below zero.
    for (net::Tick now : {net::Tick(300), net::Tick(1000), net::Tick(70000)}) {
        for (net::Tick back = 0; back <= 255 - MovingObstacleBase::StampLead; back += 5)
            EXPECT_EQ(MovingObstacleBase::TickOfStamp(MovingObstacleBase::StampOf(now - back), now),
                      now - back)
                << now << " - " << back;
        // A state a tick or two ahead of this peer's clock is shown as of now.
        EXPECT_EQ(MovingObstacleBase::TickOfStamp(MovingObstacleBase::StampOf(now + 2), now), now);
    }
    // A stamp of 0 stands for none and reads as the current tick, so it must not be mistaken for a
    // real tick's stamp. Tick 3 read at tick 10 shows that early ticks, with less than a full
    // window behind them, still come back right.
    EXPECT_EQ(MovingObstacleBase::TickOfStamp(0, 500), 500u) << "no stamp yet: as it is";
    EXPECT_EQ(MovingObstacleBase::TickOfStamp(MovingObstacleBase::StampOf(3), 10), 3u);
}

TEST(PhaseLaw, ThePickIsTheSameForTheSameTickAndSpreadsEvenly) {
    std::array<int, 5> counts{};
    for (net::Tick tick = 1; tick <= 5000; ++tick) {
        // An even spread puts 5000 / 5 = 1000 ticks on each choice. The ticks and the id are
        // fixed, so the counts are the same on every run and the margin of 120 cannot fail by
        // chance.
        const int pick = phase::Pick(TickAt(tick), 5);
        ASSERT_GE(pick, 0);
        ASSERT_LT(pick, 5);
        // Asking again must not change the answer: a pick that depended on earlier calls would
        // differ between peers that tick a different number of times.
        EXPECT_EQ(pick, phase::Pick(TickAt(tick), 5));
        ++counts[pick];
    }
    for (int count : counts) EXPECT_NEAR(count, 1000, 120);
    int differs = 0;
    // Two unrelated picks out of five agree one time in five, so about 80 of 100 should differ;
    // the limit of 50 leaves room.
    for (net::Tick tick = 1; tick <= 100; ++tick)
        differs += phase::Pick(TickAt(tick, 7), 5) != phase::Pick(TickAt(tick, 8), 5);
    EXPECT_GT(differs, 50) << "two walls choose apart";
}

// Phase to pose for each kind, at the ends of its curve, inside it and across a turn.
TEST_F(ObstacleLaw, EachSwingingKindPosesItsPartsFromItsPhases) {
    struct Part {
        const char* name;
        Axis axis;
        float degrees;
    };
    // The pose is a function because each kind has its own state type; behind it, one loop can
    // serve them all.
    struct Case {
        const char* what;
        int id;
        std::function<void(GameObject&)> pose;
        std::vector<Part> parts;
    };
    // The inner lambda captures by value, as it is called long after this one's parameters are
    // gone.
    auto hammer = [](float p1, float p2) {
        return [=](GameObject& piece) {
            TwoSwingsState s;
            s.p1 = p1;
            s.p2 = p2;
            piece.GetComponent<Hammer>()->Pose(s);
        };
    };
    // The two forks turn against each other: 0.25 of a turn is 90 degrees one way, 0.1 is 36 the
    // other. The direction swaps both signs.
    auto fork = [](bool d) {
        return [=](GameObject& piece) {
            ForkState s;
            s.p1 = 0.25f;
            s.p2 = 0.1f;
            s.d = d;
            piece.GetComponent<RotatingFork>()->Pose(s);
        };
    };
    // The blades start 45 degrees apart and turn against each other, so a quarter turn takes 0 to
    // -90 and -45 to 45.
    auto lowTrunk = [](float p) {
        return [=](GameObject& piece) {
            OneTurnState s;
            s.p = p;
            piece.GetComponent<LowRotatingTrunk>()->Pose(s);
        };
    };
    const Case cases[] = {
        // InOutCubic: 4 t^3 = 0.0625 of the way from -90 to 90 at a quarter.
        {"hammers", 1003, hammer(0.25f, 1), {{"Pivot1", Axis::X, -78.75f}, {"Pivot2", Axis::X, 90}}},
        {"hammers at the start and the middle",
         1003,
         hammer(0, 0.5f),
         {{"Pivot1", Axis::X, -90}, {"Pivot2", Axis::X, 0}}},
        // InOutQuad: 2 t^2 = 0.125 at a quarter, 0.875 at three quarters.
        {"swinging walls",
         1004,
         [](GameObject& piece) {
             // The walls swing through 180 degrees from -90: 0.125 of that is 22.5, giving -67.5,
             // and 0.875 is 157.5, giving 67.5.
             TwoSwingsState s;
             s.p1 = 0.25f;
             s.p2 = 0.75f;
             piece.GetComponent<SwingingW>()->Pose(s);
         },
         {{"W1", Axis::Z, -67.5f}, {"W2", Axis::Z, 67.5f}}},
        {"forks turning one way", 1005, fork(true), {{"Fork1", Axis::X, 90}, {"Fork2", Axis::X, -36}}},
        {"forks turning the other", 1005, fork(false), {{"Fork1", Axis::X, -90}, {"Fork2", Axis::X, 36}}},
        {"ring blades",
         1006,
         [](GameObject& piece) {
             TwoTurnsState s;
             s.p1 = 0.25f;
             // Just short of a full turn: 0.999 * 360 = 359.64, so the pose runs on smoothly to 0
             // when the phase wraps.
             s.p2 = 0.999f;
             piece.GetComponent<RotatingCircle>()->Pose(s);
         },
         {{"Blade1", Axis::Z, 90}, {"Blade2", Axis::Z, 359.64f}}},
        {"high trunk",
         1007,
         [](GameObject& piece) {
             OneTurnState s;
             s.p = 0.5f;
             piece.GetComponent<HighRotatingTrunk>()->Pose(s);
         },
         {{"Blade", Axis::Y, 180}}},
        {"low trunks at the start", 1008, lowTrunk(0), {{"Blade1", Axis::Y, 0}, {"Blade2", Axis::Y, -45}}},
        {"low trunks a quarter on",
         1008,
         lowTrunk(0.25f),
         {{"Blade1", Axis::Y, -90}, {"Blade2", Axis::Y, 45}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject* piece = Instantiate(*Assets::Load("course/Obstacle_" + std::to_string(c.id)));
        std::vector<Rested> rests;
        // The rests are recorded before the pose, from a new instance for each case, so no earlier
        // case has moved the parts.
        for (const Part& part : c.parts) rests.push_back(Rest(*piece, part.name));
        c.pose(*piece);
        for (size_t i = 0; i < c.parts.size(); ++i) {
            ASSERT_NE(rests[i].part, nullptr);
            EXPECT_LT(TurnError(*rests[i].part, rests[i].rotation, c.parts[i].axis, c.parts[i].degrees),
                      1e-5f)
                << c.parts[i].name << " at " << c.parts[i].degrees;
            // These kinds only turn; the position must stay exactly as it was.
            EXPECT_EQ(rests[i].part->GetTransform().LocalPosition(), rests[i].position) << c.parts[i].name;
        }
    }
}

TEST_F(ObstacleLaw, TheNetsBladesSlideBetweenTheLimitsAndSpinTheirPhasesWay) {
    ClimbingNet& kind = Piece<ClimbingNet>(1002);
    GameObject& piece = kind.GetGameObject();
    const Rested blade1 = Rest(piece, "Blade1");
    const Rested blade2 = Rest(piece, "Blade2");
    TwoSwingsState s;
    s.p1 = 0.25f;  // InOutQuad 0.125 of the way from -1.75 to 1.75; 0.25 of a 2-second run spun
    s.p2 = 1;
    kind.Pose(s);
    // The slide covers 3.5, so 0.125 of it is 0.4375, and -1.75 + 0.4375 = -1.3125.
    EXPECT_NEAR(blade1.part->GetTransform().LocalPosition().x, -1.3125f, 1e-5f);
    EXPECT_FLOAT_EQ(blade1.part->GetTransform().LocalPosition().y, blade1.position.y);
    EXPECT_FLOAT_EQ(blade1.part->GetTransform().LocalPosition().z, blade1.position.z);
    // The spin follows the plain phase, not the eased one: 0.25 * 720 = 180. At phase 1 it is 720,
    // two whole turns, which looks like the rest.
    EXPECT_LT(TurnError(*blade1.part, blade1.rotation, Axis::Y, 180), 1e-5f);
    EXPECT_NEAR(blade2.part->GetTransform().LocalPosition().x, 1.75f, 1e-5f);
    EXPECT_LT(TurnError(*blade2.part, blade2.rotation, Axis::Y, 720), 1e-5f);

    // One tick on, each spin has gone a sixtieth of a turn the way its phase went.
    const float step = phase::StepOf(1.0f / 60, 2);  // 0.00833, stored as 0.008
    s.d1 = true;
    s.d2 = true;  // at the top: it turns and comes back
    // The first blade moves on to 0.25 + 0.008. The second stands at 1, so it turns and steps down
    // to 0.992 in the same tick.
    kind.Advance(s, TickAt(1));
    EXPECT_FLOAT_EQ(s.p1, 0.258f);
    EXPECT_FLOAT_EQ(s.p2, 0.992f);
    EXPECT_FALSE(s.d2);
    kind.Pose(s);
    // With the stored step the spin is 720 * 0.008 = 5.76 degrees, a little less than the 6 that
    // the unrounded step gives.
    EXPECT_LT(TurnError(*blade1.part, blade1.rotation, Axis::Y, 180 + 720 * 0.008f), 1e-5f);
    EXPECT_LT(TurnError(*blade2.part, blade2.rotation, Axis::Y, 720 - 720 * 0.008f), 1e-5f);
    EXPECT_NEAR(720 * step, 6, 0.01f) << "a turn a second at 60 ticks";
}

TEST_F(ObstacleLaw, BackAndForthKindsTurnAtTheEndsATickAfterReachingThem) {
    Hammer& hammer = Piece<Hammer>(1003);
    TwoSwingsState s;
    s.p1 = 0.998f;
    s.d1 = true;
    s.p2 = 0;
    s.d2 = false;
    // The first phase would reach 1.004 and is clamped; its direction stays up, so the turn is
    // left to the next tick.
    hammer.Advance(s, TickAt(1));
    EXPECT_FLOAT_EQ(s.p1, 1) << "clamped at the end";
    EXPECT_TRUE(s.d1) << "it turns only once it stands there";
    EXPECT_FLOAT_EQ(s.p2, 0.006f) << "from 0 going down it turns at once";
    EXPECT_TRUE(s.d2);
    hammer.Advance(s, TickAt(2));
    EXPECT_FLOAT_EQ(s.p1, 0.994f);
    EXPECT_FALSE(s.d1);

    // The endless kinds never change a direction: the fork's only chooses its sense.
    RotatingFork& fork = Piece<RotatingFork>(1005);
    ForkState f;
    f.p1 = 0.999f;
    f.p2 = 0.5f;
    f.d = false;
    fork.Advance(f, TickAt(1));
    // The unrounded step is 1/300: 0.999 + 0.00333 wraps to 0.00233, stored as 0.002.
    EXPECT_FLOAT_EQ(f.p1, 0.002f) << "5 s a turn steps 0.003 a tick";
    EXPECT_FLOAT_EQ(f.p2, 0.503f);
    EXPECT_FALSE(f.d);
}

TEST_F(ObstacleLaw, BladesAndFencesMoveEachElementOnItsOwnDirection) {
    // One start with the result expected from each kind, as both use the same row state but
    // different speeds down.
    struct Element {
        float phase;
        bool direction;
        float bladesAfter;
        bool bladesUp;
        float fencesAfter;  // 3 s up (0.006 a tick), 1 s down (0.017)
        bool fencesUp;
    };
    // Going down, the blades lose 0.00556 and the fences 0.01667: from 0.5 that leaves 0.494 and
    // 0.483, and from 0.01 the blade still has 0.004 while the fence is clamped at 0.
    const std::array<Element, 6> elements{{{0, false, 0.006f, true, 0.006f, true},
                                           {1, true, 0.994f, false, 0.983f, false},
                                           {0.5f, true, 0.506f, true, 0.506f, true},
                                           {0.5f, false, 0.494f, false, 0.483f, false},
                                           {0.998f, true, 1, true, 1, true},
                                           {0.01f, false, 0.004f, false, 0, false}}};
    Blades& blades = Piece<Blades>(1010);
    Fences& fences = Piece<Fences>(1009);
    RowState<6> b, f;
    for (size_t i = 0; i < elements.size(); ++i) {
        // Both rows start alike, so a difference afterwards comes from the kind alone.
        b.percentages[i] = f.percentages[i] = elements[i].phase;
        b.directions[i] = f.directions[i] = elements[i].direction;
    }
    blades.Advance(b, TickAt(1));
    fences.Advance(f, TickAt(1));
    for (size_t i = 0; i < elements.size(); ++i) {
        EXPECT_FLOAT_EQ(b.percentages[i], elements[i].bladesAfter) << "blade " << i;
        EXPECT_EQ(bool(b.directions[i]), elements[i].bladesUp) << "blade " << i;
        EXPECT_FLOAT_EQ(f.percentages[i], elements[i].fencesAfter) << "fence " << i;
        EXPECT_EQ(bool(f.directions[i]), elements[i].fencesUp) << "fence " << i;
    }
}

TEST_F(ObstacleLaw, BladesAndFencesPoseEachElementFromItsOwnPhase) {
    Blades& blades = Piece<Blades>(1010);
    const Rested blade0 = Rest(blades.GetGameObject(), "Blade0");
    const Rested blade5 = Rest(blades.GetGameObject(), "Blade5");
    RowState<6> b;
    b.percentages[0] = 0.5f;  // the middle, spun half of a 3-second run: 540 degrees
    b.percentages[5] = 0.25f;
    blades.Pose(b);
    EXPECT_NEAR(blade0.part->GetTransform().LocalPosition().x, 0, 1e-5f);
    EXPECT_LT(TurnError(*blade0.part, blade0.rotation, Axis::Y, 540), 1e-5f);
    // InOutQuad gives 0.125 at a quarter, so the blade stands at -1.7 + 0.425 = -1.275. The last
    // blade is used to show that each index reaches its own part.
    EXPECT_NEAR(blade5.part->GetTransform().LocalPosition().x, -1.7f + 3.4f * 0.125f, 1e-5f);
    EXPECT_FLOAT_EQ(blade5.part->GetTransform().LocalPosition().z, blade5.position.z);

    // A fence rises on OutQuad and falls on OutExpo: halfway up it is three quarters of the way,
    // halfway down still near the top.
    Fences& fences = Piece<Fences>(1009);
    GameObject* fence0 = fences.GetGameObject().Find("Fence0");
    GameObject* fence1 = fences.GetGameObject().Find("Fence1");
    GameObject* fence2 = fences.GetGameObject().Find("Fence2");
    // Read before the pose, to show that a fence moves only in height.
    const float x1 = fence1->GetTransform().LocalPosition().x;
    RowState<6> f;
    f.percentages[0] = 0.5f;
    f.directions[0] = true;
    f.percentages[1] = 0.5f;
    f.directions[1] = false;
    f.percentages[2] = 1;
    f.directions[2] = false;
    fences.Pose(f);
    // OutQuad at a half is 1 - 0.25 = 0.75, a height of -0.45; OutExpo is 1 - 1/32 = 0.96875, a
    // height of 0.46875.
    EXPECT_NEAR(fence0->GetTransform().LocalPosition().y, -3.6f + 4.2f * 0.75f, 1e-5f);
    EXPECT_NEAR(fence1->GetTransform().LocalPosition().y, -3.6f + 4.2f * 0.96875f, 1e-5f);
    // This fence is at the top but marked as going down. OutExpo has to give exactly 1 here: the
    // bare formula falls short by 1/1024, and over a travel of 4.2 the fence would jump about
    // 0.004 as it turns.
    EXPECT_NEAR(fence2->GetTransform().LocalPosition().y, 0.6f, 1e-5f) << "the curves meet at the top";
    EXPECT_FLOAT_EQ(fence1->GetTransform().LocalPosition().x, x1);
}

TEST_F(ObstacleLaw, PunchingBoxesPushOutOneASecondAndComeBackToRest) {
    PunchingWall& wall = Piece<PunchingWall>(1011);
    PunchingWallState s;
    // Unlike the swinging kinds, the wall starts in a fixed state: nothing is out and the timer is
    // idle, so the first Advance may wake a box at once.
    wall.Initialise(s);
    EXPECT_FALSE(s.timer.IsRunning());
    for (size_t i = 0; i < PunchingWall::NUM; ++i) {
        EXPECT_FALSE(s.active[i]);
        EXPECT_EQ(float(s.percentages[i]), 0);
        EXPECT_TRUE(s.directions[i]);
    }
    // Captures the state by reference, so each call counts the boxes as they are then.
    auto activeCount = [&] {
        int count = 0;
        for (size_t i = 0; i < PunchingWall::NUM; ++i) count += s.active[i];
        return count;
    };

    // The first tick wakes the box the tick picks, which moves in that same tick.
    const net::Tick first = 100;
    wall.Advance(s, TickAt(first));
    const size_t picked = phase::Pick(TickAt(first), 5);
    EXPECT_EQ(activeCount(), 1);
    EXPECT_TRUE(s.active[picked]);
    EXPECT_FLOAT_EQ(s.percentages[picked], 0.008f) << "2 s out: 0.00833 a tick, stored 0.008";
    EXPECT_EQ(s.timer.TargetTick(), first + 60);
    // Nothing more wakes until the timer runs out, a second on.
    for (net::Tick tick = first + 1; tick < first + 60; ++tick) wall.Advance(s, TickAt(tick));
    EXPECT_EQ(activeCount(), 1);
    // The timer runs out on this very tick. The first box is still out, so another one has to be
    // woken for the count to reach 2.
    wall.Advance(s, TickAt(first + 60));
    EXPECT_EQ(activeCount(), 2);
    EXPECT_EQ(s.timer.TargetTick(), first + 120);

    // The first box reaches the top after 125 ticks (0.008 each), turns and comes back 0.033 a
    // tick; the tick its phase would pass 0 it rests, at xMin, turned down.
    net::Tick tick = first + 61;
    // Ticks first to first + 124 are 125 steps of 0.008, which is exactly 1. The direction has not
    // flipped yet; that is the next tick's work.
    for (; tick <= first + 124; ++tick) wall.Advance(s, TickAt(tick));
    EXPECT_FLOAT_EQ(s.percentages[picked], 1);
    EXPECT_TRUE(s.directions[picked]);
    wall.Advance(s, TickAt(tick++));
    EXPECT_FLOAT_EQ(s.percentages[picked], 0.967f);
    EXPECT_FALSE(s.directions[picked]);
    while (s.active[picked] && tick < first + 200) wall.Advance(s, TickAt(tick++));
    // After 30 ticks back the phase is 1 - 30 * 0.033 = 0.01, and the next would pass 0. The
    // loop's tick limit makes a box that never rests fail here instead of hanging the test.
    EXPECT_FALSE(s.active[picked]);
    EXPECT_EQ(float(s.percentages[picked]), 0);
    EXPECT_FALSE(s.directions[picked]);
    wall.Pose(s);
    GameObject* box = wall.GetGameObject().Find("Box" + std::to_string(picked));
    EXPECT_NEAR(box->GetTransform().LocalPosition().x, 2.9f, 1e-5f);

    // With one box free, the search from any start finds it; a box resting turned down starts
    // pushing in the tick it is picked.
    for (size_t i = 0; i < PunchingWall::NUM; ++i) {
        // Box 3 is the only free one, resting as a finished box does: phase 0, turned down.
        s.active[i] = i != 3;
        s.percentages[i] = i == 3 ? 0.0f : 0.5f;
        s.directions[i] = i != 3;
    }
    s.timer = phase::TimerAt(500);
    wall.Advance(s, TickAt(500));
    EXPECT_EQ(activeCount(), 5);
    // The direction was set to false above, so waking must turn it up again before the box takes
    // its first step.
    EXPECT_FLOAT_EQ(s.percentages[3], 0.008f);
    EXPECT_TRUE(s.directions[3]);
    // All five out: the timer step wakes nothing and still waits a second more.
    wall.Advance(s, TickAt(560));
    EXPECT_EQ(activeCount(), 5);
    EXPECT_EQ(s.timer.TargetTick(), 620u);

    // The pose: InElastic pushing out (its ends are the limits), OutQuad coming back.
    PunchingWallState pose;
    wall.Initialise(pose);
    pose.percentages[0] = 1;
    pose.percentages[1] = 0.5f;
    pose.directions[1] = false;
    wall.Pose(pose);
    // The travel is 4.2 from the rest at 2.9: all of it ends at -1.3, and three quarters, for the
    // box coming back, at -0.25.
    EXPECT_NEAR(wall.GetGameObject().Find("Box0")->GetTransform().LocalPosition().x, -1.3f, 1e-5f);
    EXPECT_NEAR(wall.GetGameObject().Find("Box1")->GetTransform().LocalPosition().x, 2.9f - 4.2f * 0.75f,
                1e-5f);
    EXPECT_NEAR(wall.GetGameObject().Find("Box2")->GetTransform().LocalPosition().x, 2.9f, 1e-5f);
}

TEST_F(ObstacleLaw, TheStartIsRandomPhasesThenRandomDirectionsInDeclarationOrder) {
    // Seeding again with the same number replays the draws, so the test can make them itself in
    // the order it expects. One draw more, or two swapped, would give different values.
    Random::Seed(11);
    TwoSwingsState s;
    Piece<Hammer>(1003).Initialise(s);
    Random::Seed(11);
    // Declarators in one statement are evaluated from left to right, so the draws come in a fixed
    // order.
    const float p1 = Random::Value(), p2 = Random::Value();
    const bool d1 = Random::Value() > 0.5f, d2 = Random::Value() > 0.5f;
    // Half a thousandth is the most that storing a phase can round away.
    EXPECT_NEAR(s.p1, p1, 0.0005f);
    EXPECT_NEAR(s.p2, p2, 0.0005f);
    EXPECT_EQ(bool(s.d1), d1);
    EXPECT_EQ(bool(s.d2), d2);

    Random::Seed(12);
    RowState<6> row;
    Piece<Blades>(1010).Initialise(row);
    Random::Seed(12);
    // All six phases are drawn before the first direction; drawing them in pairs would not match.
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(row.percentages[i], Random::Value(), 0.0005f) << i;
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bool(row.directions[i]), Random::Value() > 0.5f) << i;
}

// What the wire carries of each kind, in order: its properties, then the stamp of the tick that
// made them; a phase is a whole number of thousandths from 0 to 1.
TEST_F(ObstacleLaw, TheNetworkedPropertiesTravelInTheirOrderThenTheTicksStamp) {
    struct Case {
        int id;
        std::vector<std::string> names;
    };
    // The comparison covers order as well as names, so moving a property within a state fails here
    // even if none is added or removed.
    for (const Case& c :
         {Case{1002, {"p1", "p2", "d1", "d2", "tick"}}, Case{1003, {"p1", "p2", "d1", "d2", "tick"}},
          Case{1004, {"p1", "p2", "d1", "d2", "tick"}}, Case{1005, {"p1", "p2", "d", "tick"}},
          Case{1006, {"p1", "p2", "tick"}}, Case{1007, {"p", "tick"}}, Case{1008, {"p", "tick"}},
          Case{1009, {"percentages", "directions", "tick"}},
          Case{1010, {"percentages", "directions", "tick"}},
          Case{1011, {"timer", "active", "percentages", "directions", "tick"}}}) {
        GameObject* piece = Instantiate(*Assets::Load("course/Obstacle_" + std::to_string(c.id)));
        // Looked up by the shared base, so one loop can read the schema of every kind listed.
        const MovingObstacleBase* obstacle = piece->GetComponent<MovingObstacleBase>();
        ASSERT_NE(obstacle, nullptr) << c.id;
        std::vector<std::string> names;
        for (const net::Schema::Field& field : obstacle->StateSchema()->Fields()) names.push_back(field.name);
        EXPECT_EQ(names, c.names) << c.id;
    }
    phase::Phase p;
    // The largest word is 1000 for phase 1, which gives 1001 possible values, both ends included.
    EXPECT_EQ(p.WordMax(), 1000u);
    // Storing clamps and does not wrap: 1.7 becomes 1, not 0.7. An endless phase must therefore be
    // wrapped before it is written.
    p = 1.7f;
    EXPECT_FLOAT_EQ(p, 1) << "a phase is kept to its interval";
    p = -0.2f;
    EXPECT_FLOAT_EQ(p, 0);
}
