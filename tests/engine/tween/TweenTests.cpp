/*
 * Exercises the tween engine by starting tweens, advancing a headless application in frames of 1/8
 * s and comparing the driven values with hand-computed ones. A test sets up its tweens first, and
 * nothing moves until Run steps the frames, so the order of Run calls and writes to the driven
 * values is part of what is tested. Getters and setters capture locals by reference or pointer, so
 * these must outlive their tweens. The cases cover easing, time scale, retargeting, destroyed
 * targets, transform shortcuts, punches and shakes, and callbacks that throw.
 */
#include <cmath>
#include <stdexcept>

#include "base/Random.hpp"
#include "tests/engine/tween/TweenFixture.hpp"

// After half a second, OutQuad gives 1 - 0.5² = 0.75, so 7.5 of 10, while InCubic gives 0.5³ =
// 0.125, so 1.25. The delayed tween runs from 0.5 s to 1.5 s.
TEST_F(TweenTest, ValuesMoveWithTheDefaultEaseAndEndExactly) {
    Value plain, eased, delayed;
    int completed = 0;
    Tweens::To<float>(plain.Get(), plain.Set(), 10, 1).OnComplete([&] { ++completed; });
    Tweens::To<float>(eased.Get(), eased.Set(), 10, 1).SetEase(Ease::InCubic);
    Linear(delayed, 10, 1).SetDelay(0.5f);
    Run(0.25);
    // Written while the delay still runs. At 1 s the delayed tween is half way from 4 to 10, which
    // is 7; had it read its start on creation, it would be at 5.
    delayed.v = 4;  // read as the start when the delay ends
    Run(0.25);
    EXPECT_FLOAT_EQ(plain.v, 7.5f) << "OutQuad is the default";
    EXPECT_FLOAT_EQ(eased.v, 1.25f);
    EXPECT_FLOAT_EQ(delayed.v, 4) << "just started";
    Run(0.5);
    EXPECT_FLOAT_EQ(plain.v, 10);
    EXPECT_EQ(completed, 1);
    EXPECT_FLOAT_EQ(delayed.v, 7);
    Run(1);
    EXPECT_FLOAT_EQ(delayed.v, 10);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Tweens::Count(), 0);
}

TEST_F(TweenTest, OtherTypesAndANewDefaultEase) {
    // Calling Init again, after the fixture's own call, replaces the default ease, so the tweens
    // below run linearly without a SetEase.
    Tweens::Init({Ease::Linear});
    int counter = 100;
    Color color = Color::Black();
    Vec2 point{0, 0};
    Tweens::To<int>([&] { return counter; }, [&](int v) { counter = v; }, 110, 1);
    Tweens::To<Color>([&] { return color; }, [&](Color c) { color = c; }, Color(1, 0.5f, 0, 0), 1);
    Tweens::To<Vec2>([&] { return point; }, [&](Vec2 p) { point = p; }, Vec2(-4, 8), 1);
    Run(0.25);
    EXPECT_EQ(counter, 103) << "102.5 rounds away from zero";
    // A quarter of the way, alpha has fallen from 1 toward 0 as far as 0.75, so it is interpolated
    // like the other channels.
    EXPECT_EQ(color, Color(0.25f, 0.125f, 0, 0.75f));
    EXPECT_EQ(point, Vec2(-1, 2));
}

// With time scale 0 the game-time tween stays at its start and its call never fires. With 2, half
// a real second counts as one second of game time, so the same tween reaches its end.
TEST_F(TweenTest, GameTimeFollowsTheTimeScaleAndRealTimeDoesNot) {
    struct Case {
        float timeScale;
        float scaled, real;  // values after half a real second of tweens 0 -> 1 over 1 s
        bool scaledCallFired, realCallFired;
    };
    for (const Case& c : {Case{0, 0, 0.5f, false, true}, Case{2, 1, 0.5f, true, true}}) {
        Time::SetTimeScale(c.timeScale);
        Value scaled, real;
        bool scaledCall = false, realCall = false;
        Linear(scaled, 1, 1);
        Linear(real, 1, 1).SetRealTime();
        Tweens::DelayedCall(
            0.5f, [&] { scaledCall = true; }, false);
        Tweens::DelayedCall(0.5f, [&] { realCall = true; });  // real time unless told otherwise
        Run(0.5);
        EXPECT_FLOAT_EQ(scaled.v, c.scaled) << "time scale " << c.timeScale;
        EXPECT_FLOAT_EQ(real.v, c.real) << "time scale " << c.timeScale;
        EXPECT_EQ(scaledCall, c.scaledCallFired) << "time scale " << c.timeScale;
        EXPECT_EQ(realCall, c.realCallFired) << "time scale " << c.timeScale;
        // At time scale 0 the game-time tween and call are still pending here. They refer to
        // locals of this loop pass, so they must go before the next pass begins.
        Tweens::KillAll();
    }
}

TEST_F(TweenTest, ACounterGivenANewEndRestartsFromWhereItStarted) {
    // The header's gem counter: 100 toward 110 over 1 s, then 120 over 1 s from half way.
    int gems = 100, updates = 0, completions = 0;
    // The handle is kept because the end is changed through it later. Ease, tag and callbacks are
    // set only here, and the checks below show that they survive that change.
    TweenHandle counter = Tweens::To<int>([&] { return gems; }, [&](int v) { gems = v; }, 110, 1)
                              .SetEase(Ease::OutCubic)
                              .SetTag(2)
                              .OnUpdate([&] { ++updates; })
                              .OnComplete([&] { ++completions; });
    Run(0.5);
    EXPECT_EQ(gems, 109);  // 100 + 10 × 0.875 rounded
    // The restart goes back to the original 100, not the 109 now shown, so the number first drops.
    // One frame later OutCubic(1/8) = 1 - (7/8)³, about 0.33, which puts it at 106.6, rounded to
    // 107.
    ASSERT_TRUE(counter.ChangeEndValue(120, 1));
    // A refused change must leave the tween as it was: the values below still head for 120 over
    // one second.
    EXPECT_FALSE(counter.ChangeEndValue(1.5f)) << "a counter of ints is not one of floats";
    // Counted afresh from the change of end: the second that follows has 8 frames, hence the 8
    // updates expected below.
    updates = 0;
    Run(Frame);
    EXPECT_EQ(gems, 107) << "from 100 again: 100 + 20 × OutCubic(1/8)";
    Run(0.5 - Frame);
    EXPECT_EQ(gems, 118) << "same ease, new end: 100 + 20 × 0.875";
    EXPECT_EQ(Tweens::Count(2), 1) << "same tag";
    Run(0.5);
    EXPECT_EQ(gems, 120);
    EXPECT_EQ(updates, 8);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(counter);
    EXPECT_FALSE(counter.ChangeEndValue(130, 1)) << "a finished counter starts no more";
}

// Three ways of losing a target are covered: a transform shortcut, a generic tween that was given
// its object, and a step inside a sequence. None may call back once its object is gone.
TEST_F(TweenTest, ATweenOnADestroyedObjectStopsQuietly) {
    GameObject* box = GameObject::Create("Box");
    GameObject* label = GameObject::Create("Label");
    bool called = false;
    TweenHandle move =
        Tweens::Move(box->GetTransform(), Vec3(10, 0, 0), 1).OnComplete([&] { called = true; });
    // A generic tween names its target; its setter would write into the freed object.
    Transform* t = &label->GetTransform();
    Tweens::To<float>(
        *label, [t] { return t->LocalPosition().y; },
        [t](float y) {
            t->SetLocalPosition({0, y, 0});
        },
        5, 1)
        .SetTag(3)
        .OnUpdate([&] { called = true; })
        .OnComplete([&] { called = true; });
    // In a sequence, a tween on a destroyed object is skipped and the rest plays on.
    GameObject* icon = GameObject::Create("Icon");
    Value after;
    bool sequenceDone = false;
    Tweens::Sequence()
        .Append(Tweens::Scale(icon->GetTransform(), 2, 0.5f).OnComplete([&] { called = true; }))
        .Append(Linear(after, 1, 0.5f))
        .OnComplete([&] { sequenceDone = true; });
    Run(0.25);
    // The label's OnUpdate has set the flag during the frames just run, so it is cleared to watch
    // only what follows.
    called = false;
    GameObject::Destroy(icon);
    GameObject::Destroy(box);
    GameObject::Destroy(label);
    Run(Frame);  // destroyed at the end of this frame
    // Objects live to the end of the frame in which they are destroyed, so the label's tween could
    // still report an update in it. Only calls after this point would be wrong.
    called = false;
    Run(1);
    EXPECT_FALSE(called);
    EXPECT_FALSE(move);
    EXPECT_TRUE(sequenceDone);
    EXPECT_FLOAT_EQ(after.v, 1);
    EXPECT_EQ(Tweens::Count(), 0);
    // Zero tweens carried out means that nothing with the label's tag was left behind.
    EXPECT_EQ(Tweens::Complete(3), 0);
}

// The child sits at local x 1 under a parent at 100, so world x 110 means local x 10, and half way
// is 5.5. Y goes from 2 to 6 and is at 4. Three tweens share one transform, so each may write only
// its own axis.
TEST_F(TweenTest, TransformShortcutsMoveScaleAndOneAxis) {
    GameObject* parent = GameObject::Create("Parent");
    parent->GetTransform().SetLocalPosition({100, 0, 0});
    GameObject* child = GameObject::Create("Child", parent);
    Transform& t = child->GetTransform();
    t.SetLocalPosition({1, 2, 3});
    Tweens::MoveX(t, 110, 1).SetEase(Ease::Linear);     // world X, the parent's offset counted
    Tweens::LocalMoveY(t, 6, 1).SetEase(Ease::Linear);  // the other axes stay free
    Tweens::ScaleY(t, 3, 1).SetEase(Ease::Linear);
    auto near = [](const Vec3& a, const Vec3& b) { return glm::distance(a, b) < 1e-4f; };
    Run(0.5);
    EXPECT_TRUE(near(t.LocalPosition(), Vec3(5.5f, 4, 3)));
    EXPECT_EQ(t.LocalScale(), Vec3(1, 2, 1));
    Run(0.5);
    EXPECT_TRUE(near(t.Position(), Vec3(110, 6, 3)));
    Tweens::Scale(t, 0.5f, 1);
    // World zero under a parent at x 100 is local x -100.
    Tweens::Move(t, Vec3(0, 0, 0), 1);
    Run(1);
    EXPECT_EQ(t.LocalScale(), Vec3(0.5f));
    EXPECT_TRUE(near(t.LocalPosition(), Vec3(-100, 0, 0)));
}

TEST_F(TweenTest, PunchAndShakeEndWhereTheyBegan) {
    // A fixed seed makes the shake's random directions the same on each run, so the bounds below
    // cannot fail by chance.
    Random::Seed(11);
    GameObject* text = GameObject::Create("Text");
    Transform& t = text->GetTransform();
    t.SetLocalPosition({3.25f, -1, 0});
    t.SetLocalScale(Vec3(1.2f));
    Tweens::PunchScale(t, Vec3(0.5f), 0.5f, 10, 1);
    Tweens::ShakePosition(t, 0.5f, Vec3(10, 10, 0), 10, 90, false, true);
    // The peaks over three frames are kept, because a swinging value may be close to its start in
    // any single frame. The fourth frame completes the half second.
    float widest = 0, farthest = 0;
    for (int i = 0; i < 3; ++i) {
        Run(Frame);
        widest = std::max(widest, std::abs(t.LocalScale().x - 1.2f));
        farthest = std::max(farthest, glm::length(t.LocalPosition() - Vec3(3.25f, -1, 0)));
        EXPECT_EQ(t.LocalPosition().z, 0) << "a flat shake stays in its plane";
    }
    EXPECT_GT(widest, 0.2f);
    EXPECT_LE(widest, 0.5f);
    EXPECT_GT(farthest, 3);
    // A strength of 10 on both x and y allows a diagonal offset of at most 10 × √2, about 14.1.
    EXPECT_LE(farthest, 10 * std::sqrt(2.0f));
    Run(0.125);
    // Compared exactly, since any leftover would add up when effects are played again and again on
    // one object.
    EXPECT_EQ(t.LocalScale(), Vec3(1.2f));
    EXPECT_EQ(t.LocalPosition(), Vec3(3.25f, -1, 0));

    // In depth too, with snapping, and a punch of the position.
    t.SetLocalPosition({0.5f, 0, 0});
    // The start is deliberately not a whole number: snapping must show on the way, yet the end
    // must be the unsnapped 0.5.
    Tweens::ShakePosition(t, 1, Vec3(4), 20, 45, true, false);
    Run(0.25);
    const Vec3 p = t.LocalPosition();
    EXPECT_EQ(p, glm::round(p)) << "snapped to whole units on the way";
    Run(1);
    EXPECT_EQ(t.LocalPosition(), Vec3(0.5f, 0, 0));
    Tweens::PunchPosition(t, Vec3(0, 2, 0), 0.5f, 4, 0.5f);
    Run(0.5);
    EXPECT_EQ(t.LocalPosition(), Vec3(0.5f, 0, 0));
}

// One tween throws from its update callback and still completes, another throws from its getter.
// The third, created after both, shows that the remaining tweens get their turn in the same
// frames, and none stays in the count.
TEST_F(TweenTest, CallbacksThatThrowAreLoggedAndTheFrameGoesOn) {
    Value a, b;
    bool completed = false;
    Linear(a, 1, 0.25f).OnUpdate([] { throw std::runtime_error("bad label"); }).OnComplete([&] {
        completed = true;
    });
    Tweens::To<float>([]() -> float { throw std::runtime_error("gone"); }, b.Set(), 1, 0.25f);
    Value c;
    Linear(c, 1, 0.25f);
    Run(0.25);
    EXPECT_TRUE(completed);
    EXPECT_FLOAT_EQ(c.v, 1);
    EXPECT_EQ(Tweens::Count(), 0);
}
