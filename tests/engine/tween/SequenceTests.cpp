/*
 * Checks how sequences place tweens, pauses and callbacks in time. Builds are described by probes,
 * values expected at given moments, while the other tests trace loops, callback order, empty
 * sequences and refused tweens. Time moves only when a test calls Run, in frames of 0.125 seconds,
 * so the moments used are multiples of that and come out exact.
 */
#include <string>
#include <vector>

#include "tests/engine/tween/TweenFixture.hpp"

TEST_F(TweenTest, SequenceLayoutsPlaceTheirTweensInTime) {
    // Linear tweens of a, b and c from 0 to 1; probes at time positions from the start.
    using Build = std::function<void(SequenceHandle&, Value&, Value&, Value&)>;
    struct Probe {
        double at;
        float a, b, c;
        bool complete;
    };
    struct Case {
        const char* name;
        Build build;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"append, append",
         [&](SequenceHandle& s, Value& a, Value& b, Value&) {
             // Each starts where the one before ends: a runs from 0 to 1 and b from 1 to 2.
             s.Append(Linear(a, 1, 1)).Append(Linear(b, 1, 1));
         },
         {{0.5, 0.5f, 0, 0, false},
          {1.5, 1, 0.5f, 0, false},
          {1.875, 1, 0.875f, 0, false},
          {2, 1, 1, 0, true}}},
        {"append, join",
         [&](SequenceHandle& s, Value& a, Value& b, Value&) {
             // Join starts b together with a. At 0.25 the half-second b is already half way while
             // a is at a quarter.
             s.Append(Linear(a, 1, 1)).Join(Linear(b, 1, 0.5f));
         },
         {{0.25, 0.25f, 0.5f, 0, false}, {0.75, 0.75f, 1, 0, false}, {1, 1, 1, 0, true}}},
        {"insert, then append after it",
         [&](SequenceHandle& s, Value& a, Value& b, Value&) {
             // Append goes to the end of the sequence, here 1.5, where the inserted a ends. So b
             // runs from 1.5 to 2.5 and is half way at 2.
             s.Insert(0.5f, Linear(a, 1, 1)).Append(Linear(b, 1, 1));
         },
         {{0.25, 0, 0, 0, false}, {1, 0.5f, 0, 0, false}, {2, 1, 0.5f, 0, false}, {2.5, 1, 1, 0, true}}},
        {"intervals around a tween",
         [&](SequenceHandle& s, Value& a, Value&, Value&) {
             // The closing pause counts towards the length: a is done at 1.5, but the sequence
             // completes at 2.5.
             s.AppendInterval(0.5f).Append(Linear(a, 1, 1)).AppendInterval(1);
         },
         {{0.25, 0, 0, 0, false}, {1, 0.5f, 0, 0, false}, {2.375, 1, 0, 0, false}, {2.5, 1, 0, 0, true}}},
        {"join the tween inserted last",
         [&](SequenceHandle& s, Value& a, Value& b, Value& c) {
             // Join follows the tween added last, not the last one appended, so c starts with b at
             // 2 and not with a at 0.
             s.Append(Linear(a, 1, 1)).Insert(2, Linear(b, 1, 0.5f)).Join(Linear(c, 1, 0.5f));
         },
         {{1.5, 1, 0, 0, false}, {2.25, 1, 0.5f, 0.5f, false}, {2.5, 1, 1, 1, true}}},
        {"a tween's own delay and a prepended interval",
         [&](SequenceHandle& s, Value& a, Value& b, Value&) {
             // The delay holds back a but not b, which joins at the beginning of that delay. The
             // prepended pause then moves both by 0.5: b runs from 0.5 to 1 and a from 1 to 2.
             s.Append(Linear(a, 1, 1).SetDelay(0.5f)).Join(Linear(b, 1, 0.5f)).PrependInterval(0.5f);
         },
         {{0.75, 0, 0.5f, 0, false}, {1.5, 0.5f, 1, 0, false}, {2, 1, 1, 0, true}}},
    };
    for (const Case& c : cases) {
        // v is passed as the build's c, because c here is the case itself.
        Value a, b, v;
        bool complete = false;
        SequenceHandle s = Tweens::Sequence().OnComplete([&] { complete = true; });
        c.build(s, a, b, v);
        const double start = Now();
        for (const Probe& p : c.probes) {
            // Run takes a length, so the time already passed is subtracted. The probes of a case
            // must therefore be listed in rising order.
            Run(p.at - (Now() - start));
            EXPECT_FLOAT_EQ(a.v, p.a) << c.name << " at " << p.at;
            EXPECT_FLOAT_EQ(b.v, p.b) << c.name << " at " << p.at;
            EXPECT_FLOAT_EQ(v.v, p.c) << c.name << " at " << p.at;
            EXPECT_EQ(complete, p.complete) << c.name << " at " << p.at;
        }
        // The setters and the completion refer to variables of this turn of the loop, so no tween
        // may live on into the next.
        Tweens::KillAll();
    }
}

TEST_F(TweenTest, SequenceRunsCallbacksAndStartsWhenItReachesThem) {
    Value a, b;
    std::vector<std::pair<std::string, double>> log;
    const double start = Now();
    // Makes a callback that logs its name and the time since start. The log is held by reference
    // and start by value.
    auto note = [&](const char* what) {
        return [&log, what, this, start] { log.emplace_back(what, Now() - start); };
    };
    Tweens::Sequence()
        .Append(Linear(a, 1, 1))
        .Append(Linear(b, 1, 1).OnStart(note("b starts")).OnComplete(note("b ends")))
        .InsertCallback(0.5f, note("at 0.5"))
        .AppendCallback(note("at the end"))
        .OnStart(note("sequence starts"))
        .OnComplete(note("sequence ends"));
    Run(3);
    // Nothing runs while the sequence is being built, so its start is noted in the first frame, at
    // 0.125. At 2 three callbacks fall together and must keep this order: the tween's end, the
    // appended callback, the end of the sequence.
    const std::vector<std::pair<std::string, double>> expected = {
        {"sequence starts", 0.125}, {"at 0.5", 0.5},     {"b starts", 1}, {"b ends", 2},
        {"at the end", 2},          {"sequence ends", 2}};
    EXPECT_EQ(log, expected);
}

TEST_F(TweenTest, ALoopingSequenceRestartsItsTweensAndRepeatsItsCallbacks) {
    // The race countdown: grow, shrink back, show the number, hold; played twice.
    Value scale{1};
    int count = 2;
    std::vector<int> shown;
    bool complete = false;
    Tweens::Sequence()
        .Append(Linear(scale, 1.2f, 0.25f))
        .Append(Linear(scale, 1, 0.25f))
        .AppendCallback([&] { shown.push_back(count--); })
        .AppendInterval(1)
        .SetLoops(2)
        .OnComplete([&] { complete = true; });
    // One pass takes 0.25 + 0.25 + 1 = 1.5 seconds and two take 3. At 0.125 the growth from 1 to
    // 1.2 is half done, giving 1.1.
    Run(0.125);
    EXPECT_FLOAT_EQ(scale.v, 1.1f);
    // At 0.625 the callback at 0.5 has run once, and the first pass is in its hold.
    Run(0.5);
    EXPECT_EQ(shown, std::vector<int>{2});
    Run(1.0);  // 1.625: a quarter into the second pass, growing again from 1
    EXPECT_FLOAT_EQ(scale.v, 1.1f);
    Run(0.25);  // shrinking from the 1.2 it grew to
    EXPECT_FLOAT_EQ(scale.v, 1.1f);
    EXPECT_FALSE(complete);
    // This reaches 3.0, the end of the second pass, so the callback has run a second time with the
    // count at 1.
    Run(1.125);
    EXPECT_EQ(shown, (std::vector<int>{2, 1}));
    EXPECT_FLOAT_EQ(scale.v, 1);
    EXPECT_TRUE(complete);

    // A pass that begins with a pause starts from the first tween's start value again.
    Value v{1};
    Tweens::Sequence()
        .AppendInterval(0.5f)
        .Append(Linear(v, 2, 0.25f))
        .Append(Linear(v, 3, 0.25f))
        .SetLoops(2);
    // A pass lasts 1 second, so 1.25 is in the second pass's pause: v must be back at 1 and not
    // still at 3.
    Run(1.25);
    EXPECT_FLOAT_EQ(v.v, 1);
    // At 1.875 the second pass is 0.875 in, half way through the tween from 2 to 3.
    Run(0.625);
    EXPECT_FLOAT_EQ(v.v, 2.5f);
}

TEST_F(TweenTest, AnEmptySequenceCompletesOnTheNextUpdate) {
    int completed = 0;
    Tweens::Sequence().OnComplete([&] { ++completed; });
    // Completion never comes from within OnComplete itself, so the caller can finish its own
    // set-up first.
    EXPECT_EQ(completed, 0);
    Run(Frame);
    EXPECT_EQ(completed, 1);
    Run(1);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, ATweenAlreadyPlayingCannotJoinASequence) {
    Value a, b;
    TweenHandle playing = Linear(a, 1, 1);
    Run(Frame);
    // The append of a tween that has already played is refused without stopping the chain, and b
    // takes the first place.
    SequenceHandle s = Tweens::Sequence().Append(playing).Append(Linear(b, 1, 0.5f));
    EXPECT_FLOAT_EQ(s.Duration(), 0.5f) << "only the fresh tween joined";
    Run(0.5);
    // One frame before the append and 0.5 after it make 0.625, so the refusal did not interrupt
    // it.
    EXPECT_FLOAT_EQ(a.v, 0.625f) << "the refused tween plays on its own";
    EXPECT_FLOAT_EQ(b.v, 1);
}
