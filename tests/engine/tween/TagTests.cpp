/*
 * Checks ending tweens as a group, by tag or by target object. Completing puts values at their
 * ends and runs completions, while killing leaves values where they are and runs none. Both return
 * how many tweens they ended. The tests count callbacks to show that each completion runs once,
 * even when a completion completes its own tag again.
 */
#include "tests/engine/tween/TweenFixture.hpp"

TEST_F(TweenTest, CompletingATagEndsItsTweensAndDelayedCallsAtOnce) {
    Value fade, other;
    int fadeDone = 0, calls = 0;
    Linear(fade, 10, 1).SetTag(7).OnComplete([&] { ++fadeDone; });
    Tweens::DelayedCall(1, [&] { ++calls; }).SetTag(7);
    Linear(other, 1, 1).SetTag(8);
    Value pulse;
    Linear(pulse, 1, 0.5f).SetLoops(-1).SetTag(7);  // endless: ends with the pass it is in
    Run(0.75);
    // At 0.75 the half-second pulse is half way through its second pass.
    EXPECT_FLOAT_EQ(pulse.v, 0.5f);
    EXPECT_EQ(calls, 0);
    // The fade, the delayed call and the endless pulse make three; the tween tagged 8 is left at
    // 0.75.
    EXPECT_EQ(Tweens::Complete(7), 3);
    EXPECT_FLOAT_EQ(pulse.v, 1);
    EXPECT_FLOAT_EQ(fade.v, 10);
    EXPECT_EQ(fadeDone, 1);
    EXPECT_EQ(calls, 1) << "the delayed call fires at once";
    EXPECT_FLOAT_EQ(other.v, 0.75f);
    Run(1);
    EXPECT_EQ(fadeDone, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(other.v, 1);
    EXPECT_EQ(Tweens::Complete(7), 0);
}

TEST_F(TweenTest, CompletingASequencePutsItsTweensAtTheirEndsAndRunsOnlyItsOwnCompletion) {
    Value a, b, c;
    int childCallbacks = 0, done = 0;
    auto child = [&] { ++childCallbacks; };
    SequenceHandle s = Tweens::Sequence()
                           .Append(Linear(a, 1, 1).OnComplete(child))
                           .AppendCallback(child)
                           .Append(Linear(b, 2, 1).OnStart(child).OnUpdate(child).OnComplete(child))
                           .Insert(0.25f, Linear(c, 3, 0.5f).OnComplete(child))
                           .SetTag(5)
                           .OnComplete([&] { ++done; });
    Run(0.5);
    // At 0.5 the sequence is part way through: a is half done, c runs from 0.25 to 0.75 and b has
    // not begun. The count is cleared so that what follows shows only what Complete sets off.
    childCallbacks = 0;
    // The sequence counts as one, whatever it holds. Its tweens, even b which never started, go to
    // their ends without their own callbacks.
    EXPECT_EQ(Tweens::Complete(5), 1);
    EXPECT_FLOAT_EQ(a.v, 1);
    EXPECT_FLOAT_EQ(b.v, 2);
    EXPECT_FLOAT_EQ(c.v, 3);
    EXPECT_EQ(childCallbacks, 0);
    EXPECT_EQ(done, 1);
    // The handle turns false once its sequence has ended.
    EXPECT_FALSE(s);
    Run(1);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenTest, CompletingATagFromACompletionOfTheSameTagIsSafe) {
    // A form closed while its fade completes: the completion finishes the form's other tweens
    // and starts a new one, which is left running.
    Value x, y, z, next;
    int xDone = 0, yDone = 0, zDone = 0;
    Linear(x, 1, 1).SetTag(4).OnComplete([&] {
        ++xDone;
        // This runs inside the outer Complete(4), while y and z may still be waiting. Each
        // completion must run once although both calls cover the same tag.
        Tweens::Complete(4);
    });
    Linear(y, 1, 1).SetTag(4).OnComplete([&] { ++yDone; });
    Linear(z, 1, 1).SetTag(4).OnComplete([&] {
        ++zDone;
        Linear(next, 1, 1).SetTag(4);
    });
    Run(0.25);
    Tweens::Complete(4);
    EXPECT_EQ(std::tie(xDone, yDone, zDone), std::make_tuple(1, 1, 1));
    EXPECT_FLOAT_EQ(x.v + y.v + z.v, 3);
    // The one left is the tween that z's completion started; although it has the same tag, the
    // call under way must not sweep it up.
    EXPECT_EQ(Tweens::Count(4), 1);
    Run(1);
    EXPECT_EQ(std::tie(xDone, yDone, zDone), std::make_tuple(1, 1, 1));
    EXPECT_FLOAT_EQ(next.v, 1);

    // The same from inside the frame's update: a tween that ends naturally completes its tag.
    Value first, second;
    int secondDone = 0;
    Linear(first, 1, 0.25f).SetTag(6).OnComplete([] { Tweens::Complete(6); });
    Linear(second, 1, 1).SetTag(6).OnComplete([&] { ++secondDone; });
    // At 0.25 the first tween ends by itself during the update, and its completion takes the
    // second, only a quarter done, straight to 1.
    Run(0.25);
    EXPECT_FLOAT_EQ(second.v, 1);
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(Tweens::Count(), 0);
}

TEST_F(TweenTest, KillingByTagOrTargetStopsWithoutCompletion) {
    GameObject* voice = GameObject::Create("Voice");
    Value a, b, kept, volume;
    int completions = 0;
    auto count = [&] { ++completions; };
    Linear(a, 1, 1).SetTag(1).OnComplete(count);
    Linear(b, 1, 1).SetTag(1).OnComplete(count);
    Linear(kept, 1, 1).SetTag(2);
    Tweens::To<float>(*voice, volume.Get(), volume.Set(), 1, 1).OnComplete(count);
    // No target is named here; it belongs to the voice through the transform it moves, as the
    // count of three below confirms.
    Tweens::LocalMoveX(voice->GetTransform(), 5, 1).OnComplete(count);
    Tweens::Sequence().AppendInterval(1).SetTarget(*voice).OnComplete(count);
    Run(0.5);
    EXPECT_EQ(Tweens::Kill(1), 2);
    EXPECT_TRUE(Tweens::IsTweening(*voice));
    // The value tween, the move and the sequence share this target. None has a tag, so Kill(1) did
    // not touch them.
    EXPECT_EQ(Tweens::KillTarget(*voice), 3);
    EXPECT_FALSE(Tweens::IsTweening(*voice));
    const float volumeWhenKilled = volume.v;
    Run(1);
    EXPECT_EQ(completions, 0);
    EXPECT_FLOAT_EQ(a.v, 0.5f);
    EXPECT_FLOAT_EQ(volume.v, volumeWhenKilled);
    EXPECT_FLOAT_EQ(kept.v, 1);

    // Completing by target is the other way out.
    Tweens::To<float>(*voice, volume.Get(), volume.Set(), 0, 1).OnComplete(count);
    // The value jumps from about half way to its end at 0 without a frame being run, and the
    // completion runs during the call.
    EXPECT_EQ(Tweens::CompleteTarget(*voice), 1);
    EXPECT_EQ(volume.v, 0);
    EXPECT_EQ(completions, 1);
}
