/*
 * Steps an Application through frames of a chosen length and checks in which frame a sequence
 * started on a Behaviour resumes. The small coroutines below each exercise one kind of wait and
 * write what they reach into a vector or a frame number, which the tests then compare. The clock
 * is virtual, so long waits cost only the frames that are run. Where several cases share one
 * application, frames are counted from the start of the case.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"

namespace {
class Host : public Behaviour {};

class CoroutineTest : public ::testing::Test {
protected:
    // The builder for scene 0 must be registered before LoadScene(0). The app member is
    // constructed before SetUp runs, so the scene and host are made with an application in place.
    void SetUp() override {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        host = GameObject::Create("Host")->AddComponent<Host>();
    }
    Application app{PlatformServices{}};
    Host* host = nullptr;
    std::vector<std::string> steps;
};

// steps is a reference kept in the coroutine's frame, so the vector must outlive the sequence. The
// same holds for the other coroutines that take it.
Coroutine Frames(std::vector<std::string>& steps) {
    steps.push_back("start");
    co_await NextFrame{};
    steps.push_back("frame " + std::to_string(Time::FrameCount()));
    co_await NextFrame{};
    steps.push_back("frame " + std::to_string(Time::FrameCount()));
}

Coroutine Seconds(std::vector<std::string>& steps, bool real) {
    if (real) {
        co_await WaitForSecondsRealtime{1};
    } else {
        co_await WaitForSeconds{1};
    }
    steps.push_back("after " + std::to_string(Time::FrameCount()));
}

Coroutine Child(std::vector<std::string>& steps) {
    steps.push_back("child start");
    co_await NextFrame{};
    steps.push_back("child end");
}

Coroutine Parent(std::vector<std::string>& steps) {
    steps.push_back("parent start");
    // The child runs to its own first wait at once, and the parent goes on only after the child's
    // last step.
    co_await Child(steps);
    steps.push_back("parent end");
}

// Waits a frame before throwing, so the exception arises in a resumed step, after StartCoroutine
// has returned. It has to be carried to the co_await in CatchesChild.
Coroutine Failing() {
    co_await NextFrame{};
    throw std::runtime_error("nested failure");
}

Coroutine CatchesChild(std::vector<std::string>& steps) {
    try {
        co_await Failing();
    } catch (const std::exception& e) {
        steps.push_back(e.what());
    }
}

Task<int> Answer(int ms) {
    co_await Delay(ms);
    co_return 42;
}

Coroutine AwaitsTask(std::vector<std::string>& steps) {
    int value = co_await Answer(500);
    steps.push_back("task " + std::to_string(value));
}

// Finishes at once (milliseconds below 0) or after a delay on the engine clock.
Task<int> FinishesAfter(int milliseconds, int64_t& finishedAt) {
    // A negative delay skips the wait altogether, so the task runs to its end without suspending.
    if (milliseconds >= 0) {
        Task<void> wait = Delay(milliseconds);
        co_await wait;
    }
    finishedAt = Time::FrameCount();
    co_return 7;
}

// The task is taken by value, so the coroutine's frame holds it across the wait.
Coroutine ResumesByAwaiting(Task<int> task, int64_t& resumedAt) {
    const int value = co_await task;
    // With a wrong result resumedAt keeps the caller's -1, and the frame comparison fails.
    if (value == 7) resumedAt = Time::FrameCount();
}

Coroutine ResumesByWaitingUntilDone(Task<int> task, int64_t& resumedAt) {
    // Nothing awaits this task, so it must be started by hand. Its end is then seen only by
    // polling the done flag.
    task.Start();
    auto state = task.StateForPolling();
    // The condition holds its own copy of state, so it can be polled for as long as the wait
    // lasts.
    const WaitUntil done{[state] { return state->done; }};
    co_await done;
    resumedAt = Time::FrameCount();
}

Task<int> Refuses() {
    Task<void> wait = Delay(100);
    co_await wait;
    throw std::runtime_error("refused");
}

Coroutine CatchesTheTask(std::vector<std::string>& steps) {
    try {
        Task<int> refused = Refuses();
        co_await refused;
        steps.push_back("not here");
    } catch (const std::exception& e) {
        steps.push_back(e.what());
    }
}
}  // namespace

TEST_F(CoroutineTest, RunsToTheFirstWaitAtOnceThenOnceAFrame) {
    host->StartCoroutine(Frames(steps));
    EXPECT_EQ(steps, (std::vector<std::string>{"start"}));
    // "start" was recorded inside StartCoroutine, before a frame ran; each frame then releases one
    // NextFrame.
    app.RunFrames(2);
    EXPECT_EQ(steps, (std::vector<std::string>{"start", "frame 1", "frame 2"}));
}

TEST_F(CoroutineTest, ScaledAndRealSecondsUnderATimeScale) {
    struct Case {
        bool real;
        float scale;
        int expectFrame;  // frames of 0.1 s
    };
    // One second takes ten frames of 0.1 s. At scale 2 a frame counts 0.2 scaled seconds, so five
    // are enough, while a real-time wait takes ten whatever the scale, even 0.
    for (const Case& c : {Case{false, 1, 10}, Case{false, 2, 5}, Case{true, 2, 10}, Case{true, 0, 10}}) {
        steps.clear();
        Time::SetTimeScale(c.scale);
        // The frame count keeps growing from case to case, so the expected frame is relative to
        // this one.
        int64_t base = Time::FrameCount();
        host->StartCoroutine(Seconds(steps, c.real));
        app.RunFrames(12, 0.1f);
        ASSERT_EQ(steps.size(), 1u) << "real " << c.real << " scale " << c.scale;
        EXPECT_EQ(steps[0], "after " + std::to_string(base + c.expectFrame))
            << "real " << c.real << " scale " << c.scale;
    }
    steps.clear();
    Time::SetTimeScale(0);
    host->StartCoroutine(Seconds(steps, false));
    app.RunFrames(30, 0.1f);
    EXPECT_TRUE(steps.empty()) << "scaled time stands still at scale 0";
    // The scale is set through a static call, so it is put back for whatever runs next.
    Time::SetTimeScale(1);
}

TEST_F(CoroutineTest, ConditionAndNestedSequences) {
    bool flag = false;
    // The lambda captures nothing and takes its references as parameters. Parameters are kept in
    // the coroutine's frame, whereas captures would live in the lambda object.
    auto waiter = [](bool& f, std::vector<std::string>& s) -> Coroutine {
        co_await WaitUntil{[&f] { return f; }};
        s.push_back("flag");
    };
    host->StartCoroutine(waiter(flag, steps));
    host->StartCoroutine(Parent(steps));
    // Three frames let Parent finish while the flag is still false, so "flag" comes last although
    // its sequence was started first.
    app.RunFrames(3);
    flag = true;
    app.RunFrames(1);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"parent start", "child start", "child end", "parent end", "flag"}));
}

TEST_F(CoroutineTest, NestedFailureReachesTheParent) {
    host->StartCoroutine(CatchesChild(steps));
    app.RunFrames(2);
    EXPECT_EQ(steps, (std::vector<std::string>{"nested failure"}));
}

TEST_F(CoroutineTest, StopByHandleByDisablingAndByDestroying) {
    struct Case {
        const char* how;
    };
    for (const char* how : {"stop", "disable", "destroy", "deactivate"}) {
        steps.clear();
        GameObject* o = GameObject::Create("Other");
        Host* h = o->AddComponent<Host>();
        CoroutineHandle handle = h->StartCoroutine(Frames(steps));
        std::string which = how;
        if (which == "stop") h->StopCoroutine(handle);
        if (which == "disable") h->SetEnabled(false);
        if (which == "destroy") GameObject::Destroy(o);
        if (which == "deactivate") o->SetActive(false);
        // Whichever way it was ended, the sequence must not take even the step that was due in the
        // next frame.
        app.RunFrames(3);
        EXPECT_EQ(steps, (std::vector<std::string>{"start"})) << how;
        // After "destroy" the object is already gone and o must not be used again.
        if (which != "destroy") GameObject::Destroy(o);
        // Destruction takes effect at the end of a frame, so one more is run before the next case.
        app.RunFrames(1);
    }
}

TEST_F(CoroutineTest, AwaitsATaskAndAStoppedSequenceLeavesTheTaskToFinish) {
    host->StartCoroutine(AwaitsTask(steps));
    // The task is due at 0.5 s: nothing may show after 0.4 s, and the value is there after 0.6 s.
    app.RunFor(0.4, 0.1f);
    EXPECT_TRUE(steps.empty());
    app.RunFor(0.2, 0.1f);
    EXPECT_EQ(steps, (std::vector<std::string>{"task 42"}));

    steps.clear();
    CoroutineHandle h = host->StartCoroutine(AwaitsTask(steps));
    app.RunFrames(1);
    host->StopCoroutine(h);
    // Runs well past the 500 ms delay, so the awaited task would have had time to resume the
    // sequence.
    app.RunFor(1, 0.1f);
    EXPECT_TRUE(steps.empty()) << "a stopped sequence never resumes";
}

TEST_F(CoroutineTest, ASequenceCanStopItself) {
    auto self = [](Host* h, std::vector<std::string>& s) -> Coroutine {
        s.push_back("before");
        co_await NextFrame{};
        // Stopping does not cut off the step that is running; it takes effect at the next
        // co_await, so "never" is not reached.
        h->StopAllCoroutines();
        s.push_back("goes on to its next wait");
        co_await NextFrame{};
        s.push_back("never");
    };
    host->StartCoroutine(self(host, steps));
    app.RunFrames(3);
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "goes on to its next wait"}));
}

TEST_F(CoroutineTest, TenMinutesOfVirtualTimeTakeNoRealTime) {
    auto wait = [](std::vector<std::string>& s) -> Coroutine {
        co_await WaitForSecondsRealtime{600};
        s.push_back("ten minutes");
    };
    auto started = std::chrono::steady_clock::now();
    host->StartCoroutine(wait(steps));
    // About 18030 frames. The limit below is measured on the steady clock, so a wait that really
    // slept would exceed it.
    app.RunFor(601, 1.0f / 30);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_LT(std::chrono::duration<double>(elapsed).count(), 10.0) << "waits must be virtual";
}

// Awaiting a task goes on in the very step a WaitUntil on its end would: the frame it finishes
// in when that is before the sequences' turn, and one step later for a task done at once.
TEST_F(CoroutineTest, AnAwaitedTaskResumesTheSequenceWhereAWaitUntilOnItsEndWould) {
    struct Case {
        const char* name;
        int milliseconds;
        int64_t framesAfterStart;  // of 0.1 s
    };
    // With frames of 0.1 s the clock passes 250 ms at 0.3 s, in the third frame. A task that is
    // done at once still resumes its sequence one frame later.
    for (const Case& c : {Case{"done at once", -1, 1}, Case{"due at once on the clock", 0, 1},
                          Case{"due in a quarter second", 250, 3}}) {
        // -1 marks what has not happened, since frame numbers are not negative.
        int64_t finishedByAwait = -1, finishedByWait = -1, byAwait = -1, byWait = -1;
        const int64_t start = Time::FrameCount();
        // Each sequence gets a task of its own with the same delay, so neither way of waiting
        // affects the other.
        host->StartCoroutine(ResumesByAwaiting(FinishesAfter(c.milliseconds, finishedByAwait), byAwait));
        host->StartCoroutine(
            ResumesByWaitingUntilDone(FinishesAfter(c.milliseconds, finishedByWait), byWait));
        app.RunFor(0.5, 0.1f);
        EXPECT_EQ(byAwait, start + c.framesAfterStart) << c.name;
        EXPECT_EQ(byAwait, byWait) << c.name;
        // The task that is done at once is left out: it finishes in the starting frame, one before
        // its sequence resumes.
        if (c.milliseconds >= 0) {
            EXPECT_EQ(byAwait, finishedByAwait) << c.name << ": in the frame the task finished";
        }
    }
}

TEST_F(CoroutineTest, AFailedTaskReachesTheSequenceThatAwaitsIt) {
    host->StartCoroutine(CatchesTheTask(steps));
    app.RunFor(0.3, 0.1f);
    EXPECT_EQ(steps, (std::vector<std::string>{"refused"}));
}
