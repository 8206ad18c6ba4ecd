/*
 * Drives the fixture's animator frame by frame and compares its state, normalized time and the
 * poses of arm and leg with values worked out by hand. A trigger or a Play call is followed by a
 * counted number of 1/64 s frames, so each count stands for an exact time. The frame that takes a
 * trigger starts the blend at zero weight, which is why many counts are one frame plus the blend's
 * length. Changing a clip, speed or duration in the shared controller changes the numbers expected
 * here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Transform.hpp"
#include "tests/engine/anim/AnimatorFixture.hpp"

namespace {
// The leg's turn about x, in degrees.
float LegDegrees(const GameObject& leg) {
    const Quat r = leg.GetTransform().LocalRotation();
    // A turn by a about x has x = sin(a/2) and w = cos(a/2), so atan2 gives half the angle. At 90
    // degrees both are 0.7071, giving 45, doubled to 90. This holds for turns about x alone, as
    // the leg's keys are.
    return glm::degrees(2 * std::atan2(r.x, r.w));
}
}  // namespace

TEST_F(AnimatorTest, ATriggerByNameOrHashStartsItsTransitionAndIsTakenByIt) {
    struct Case {
        const char* name;
        std::function<void(Animator&)> fire;
    };
    const Case cases[] = {
        {"by name", [](Animator& a) { a.SetTrigger("Go"); }},
        {"by hash", [](Animator& a) { a.SetTrigger(Animator::StringToHash("Go")); }},
    };
    const uint32_t go = Animator::StringToHash("Go");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ends in Walk, so each one is put back to Idle first.
        animator->Play("Idle");
        c.fire(*animator);
        // Setting a trigger just marks it; the transition is taken in the next frame.
        EXPECT_TRUE(animator->IsTriggerSet(go));
        Frames(1);
        EXPECT_TRUE(animator->IsInTransition(0));
        EXPECT_EQ(Playing(), State("Idle")) << "the state it leaves, until the blend is done";
        EXPECT_EQ(animator->GetNextAnimatorStateInfo(0).fullPathHash, State("Walk"));
        EXPECT_FALSE(animator->IsTriggerSet(go)) << "the transition took the trigger";
        // 32 frames are the 0.5 s blend, counted from the frame that started it.
        Frames(32);
        EXPECT_FALSE(animator->IsInTransition(0));
        EXPECT_EQ(Playing(), State("Walk"));
        EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, Animator::StringToHash("Walk"));
    }
}

TEST_F(AnimatorTest, ATriggerSetDuringATransitionWaitsForItsEnd) {
    animator->SetTrigger("Go");
    Frames(1);
    animator->SetTrigger("Jump");
    // Now 8/64 = 0.125 s into the 0.5 s blend.
    Frames(8);
    EXPECT_TRUE(animator->IsInTransition(0));
    EXPECT_EQ(animator->GetNextAnimatorStateInfo(0).fullPathHash, State("Walk")) << "not interrupted";
    EXPECT_TRUE(animator->IsTriggerSet(Animator::StringToHash("Jump")));
    // 8 + 24 = 32 frames complete the blend. The waiting trigger is taken in that same frame, and
    // as Hop has no blend it is already the current state.
    Frames(24);
    EXPECT_EQ(Playing(), State("Hop")) << "taken as soon as the blend into Walk ended";
}

TEST_F(AnimatorTest, AnUnknownTriggerIsWarnedAboutOnceAndChangesNothing) {
    animator->SetTrigger("Nope");
    animator->SetTrigger("Nope");
    Frames(2);
    EXPECT_EQ(Playing(), State("Idle"));
    EXPECT_FALSE(animator->IsTriggerSet(Animator::StringToHash("Nope")));
    // Fatal, because the next line reads the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"Nope\""), std::string::npos) << warnings[0];
    // Matches the two SetTrigger calls, unknown name included, and not the three triggers the
    // controller declares.
    EXPECT_EQ(animator->TriggerCount(), 2);
}

TEST_F(AnimatorTest, ATransitionBlendsThePosesOverItsDurationAndUnkeyedPartsGoBackToRest) {
    animator->SetTrigger("Go");
    Frames(1);  // the transition starts: all Idle still
    EXPECT_FLOAT_EQ(ArmUp(), 0);
    Frames(16);
    // Half way: Walk is 0.25 s in (the arm 0.25 up, the leg at 22.5 degrees), weighted one half.
    EXPECT_TRUE(animator->IsInTransition(0));
    // Idle holds the arm at 0, so the blend is 0.5 * 0 + 0.5 * 0.25 = 0.125.
    EXPECT_NEAR(ArmUp(), 0.125f, 1e-5);
    EXPECT_NEAR(LegDegrees(*leg), 11.25f, 1e-3);
    // Keyed positions are offsets from the rest place: x is keyed 0 and stays at 1.
    EXPECT_FLOAT_EQ(arm->GetTransform().LocalPosition().x, ArmRest.x) << "moved from its rest place";
    Frames(16);
    EXPECT_FALSE(animator->IsInTransition(0));
    // Walk's clock ran during the blend and does not restart after it: 32 frames are 0.5 s, so the
    // arm is 0.5 up, the leg at 45 degrees, and 0.5 s of 2 s is 0.25 normalized.
    EXPECT_NEAR(ArmUp(), 0.5f, 1e-5);
    EXPECT_NEAR(LegDegrees(*leg), 45, 1e-3);
    EXPECT_NEAR(Normalized(), 0.25f, 1e-6);

    // Idle keys only the arm: the leg goes back to where it was authored.
    animator->SetTrigger("Stop");
    // One frame to take the trigger, then 16 for the 0.25 s blend.
    Frames(1 + 16);
    EXPECT_EQ(Playing(), State("Idle"));
    EXPECT_NEAR(LegDegrees(*leg), 0, 1e-3);
    EXPECT_NEAR(ArmUp(), 0, 1e-5);
}

TEST_F(AnimatorTest, NormalizedTimeIsPassesOfTheClipAndGrowsPastOneWhileTheLoopStartsOver) {
    animator->Play("Walk");
    struct Step {
        int frames;
        float normalized;
        float armUp;
    };
    // Walk's clip is 2 s: 3 s in is a pass and a half, the arm at its top (clip time 1 s).
    for (const Step& s : {Step{64, 0.5f, 1}, Step{128, 1.5f, 1}, Step{32, 1.75f, 0.5f}}) {
        // The steps add up: 64, 192 and 224 frames are 1, 3 and 3.5 s. The last is 3.5 / 2 = 1.75
        // passes, at clip time 1.5 s, where the arm is half way down.
        Frames(s.frames);
        EXPECT_NEAR(Normalized(), s.normalized, 1e-5) << s.normalized;
        EXPECT_NEAR(ArmUp(), s.armUp, 1e-4) << s.normalized;
    }
}

TEST_F(AnimatorTest, AnExitTimeTakesTheStateOnWhenItsNormalizedTimeReachesIt) {
    animator->SetTrigger("Jump");
    Frames(1);
    EXPECT_EQ(Playing(), State("Hop")) << "a transition without a blend is there at once";
    EXPECT_FALSE(animator->IsInTransition(0));
    // Hop plays its 1 s clip at speed 2: one pass takes half a second, 32 frames.
    Frames(16);
    EXPECT_NEAR(Normalized(), 0.5f, 1e-6);
    EXPECT_NEAR(ArmUp(), 1, 1e-5);
    // 31 frames in all since Hop began: 31/64 * 2 = 0.96875, just short of the exit time. The next
    // frame reaches exactly 1, which works because 1/64 has no rounding error.
    Frames(15);
    EXPECT_EQ(Playing(), State("Hop"));
    Frames(1);
    EXPECT_EQ(Playing(), State("Idle"));
}

TEST_F(AnimatorTest, PlayJumpsToAStateAtANormalizedTimeEndingAnyTransition) {
    struct Case {
        const char* name;
        std::function<void(Animator&)> play;
    };
    const Case cases[] = {
        {"full-path hash", [](Animator& a) { a.Play(State("Walk"), 0, 0.75f); }},
        {"short-name hash", [](Animator& a) { a.Play(Animator::StringToHash("Walk"), 0, 0.75f); }},
        {"name", [](Animator& a) { a.Play("Walk", 0, 0.75f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        animator->Play("Idle");
        animator->SetTrigger("Jump");
        animator->SetTrigger("Go");
        Frames(1);
        // Two transitions from any state compete here, and either may win: Walk shows as a blend,
        // Hop as an immediate change.
        ASSERT_TRUE(animator->IsInTransition(0) || Playing() == State("Hop"));
        c.play(*animator);
        EXPECT_FALSE(animator->IsInTransition(0));
        EXPECT_EQ(Playing(), State("Walk"));
        EXPECT_FLOAT_EQ(Normalized(), 0.75f);
        // No frame has run since Play, so the pose must have been written by the call itself.
        EXPECT_NEAR(ArmUp(), 0.5f, 1e-5) << "posed at once: clip time 1.5 s";
        // A trigger that was not taken may still be pending; clearing both keeps it out of what
        // follows.
        animator->ResetTrigger("Go");
        animator->ResetTrigger("Jump");
    }
    animator->Play(Animator::StringToHash("Base Layer.Nowhere"), 0, 0.5f);
    // An unknown state leaves the current one playing. The single warning counts for the whole
    // test, so the valid Play calls above gave none.
    EXPECT_EQ(Playing(), State("Walk"));
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(AnimatorTest, ADisabledAnimatorHoldsItsPoseAndStateAndGoesOnWhenEnabled) {
    animator->Play("Walk", 0, 0.25f);
    Frames(1);
    const float normalized = Normalized();
    animator->SetEnabled(false);
    // Something else moves the arm meanwhile (a limp body falling, say): it stays where it is put.
    arm->GetTransform().SetLocalPosition({5, 5, 5});
    // One second, which would add 0.5 to the normalized time if the animator were running.
    Frames(64);
    EXPECT_FLOAT_EQ(Normalized(), normalized);
    EXPECT_EQ(arm->GetTransform().LocalPosition(), Vec3(5, 5, 5));

    animator->SetEnabled(true);
    Frames(1);
    // One 1/64 s frame of a 2 s clip is half a frame's worth of normalized time; the disabled
    // second is not caught up.
    EXPECT_NEAR(Normalized(), normalized + Frame / 2, 1e-6) << "on from where it stopped";
    EXPECT_NEAR(arm->GetTransform().LocalPosition().x, ArmRest.x, 1e-6) << "posed again";

    // Speed 0 freezes the clip but keeps the pose.
    animator->SetSpeed(0);
    const float frozen = Normalized();
    // Running at speed 1, these frames would add 30/128, about 0.23.
    Frames(30);
    EXPECT_FLOAT_EQ(Normalized(), frozen);
}
