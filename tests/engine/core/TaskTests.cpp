/*
 * Exercises coroutine tasks: when they start, which thread resumes them, how results, failures and
 * cancellations reach whoever awaits them, and what happens when a task's owner is destroyed
 * during a wait. Small awaitables suspend a task in different ways, through the io_context or by
 * parking its frame in a slot the test holds. Nothing moves on by itself, so a test starts a task,
 * runs the application for some frames or simulated time, and then looks at it. The fixture
 * collects logged exceptions, which separates failures that someone observed from those that
 * nobody did.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Task.hpp"

namespace {
// Resumes the awaiting task from the io_context, the way network completions arrive.
struct PostedResume {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // The posted handler shares ownership of the handle. If the io_context is destroyed before
        // running it, the handle goes with the handler and the waiting frame is not left behind.
        auto owner = std::make_shared<ResumeHandle>(h);
        boost::asio::post(Application::Current().IoContext(), [owner] { owner->Resume(); });
    }
    void await_resume() const noexcept {}
};

Task<int> Remote(int value, std::thread::id& ranOn) {
    co_await PostedResume{};
    // Stands after the wait, so it records the thread that resumed the task and not the one that
    // started it.
    ranOn = std::this_thread::get_id();
    co_return value;
}

Task<int> Sum(std::thread::id& ranOn) {
    // The two waits run one after the other: the second Remote is not even created until the first
    // has returned 1. The sum is then 1 + 2 = 3.
    int a = co_await Remote(1, ranOn);
    int b = co_await Remote(2, ranOn);
    co_return a + b;
}

Task<void> Fails() {
    // The wait puts the throw into a later frame, so the exception cannot escape from Start and
    // has to travel through the task.
    co_await Delay(10);
    throw std::runtime_error("server said no");
}

Task<std::string> Catches() {
    try {
        // Awaiting a failed task throws its exception again here, so an ordinary catch handles it.
        co_await Fails();
    } catch (const std::exception& e) {
        co_return std::string("caught ") + e.what();
    }
    co_return "nothing";
}

// A wait that hands the frame to whoever holds the slot, the way an I/O handler holds it.
struct Parked {
    ResumeHandle& slot;
    bool await_ready() const noexcept { return false; }
    // From here on the slot holds the frame. Resuming the handle continues the task, and dropping
    // it unresumed cancels the task.
    void await_suspend(std::coroutine_handle<> h) { slot = ResumeHandle(h); }
    void await_resume() const noexcept {}
};

// The ways a task waits before it touches its owner again.
enum class Wait { OnATask, OnAParkedFrame, AfterACallThatDestroyedItsOwner };

// Gives both kinds of owner the same counter. Writing to it after the owner has gone is the access
// to freed memory that these tests would provoke.
struct Touches {
    int count = 0;
};
class RacerBehaviour : public Behaviour, public Touches {};
class RacerSocket : public Touches {
public:
    // The cell is shared, so whoever holds it may outlive the socket.
    const std::shared_ptr<Lifetime>& GetLifetime() const { return _lifetime.Cell(); }

private:
    LifetimeToken _lifetime{this};
};

// A task of the owner's (its first parameter): waits, then touches the owner.
template <class Owner>
Task<int> WaitThenTouch(Owner& owner, Wait wait, ResumeHandle& slot, std::function<void()> destroyOwner,
                        int& resumed) {
    if (wait == Wait::OnATask) {
        Task<void> delay = Delay(1000);
        co_await delay;
    } else if (wait == Wait::OnAParkedFrame) {
        Parked parked{slot};
        co_await parked;
    } else {
        // Runs inside the task itself, so the owner reference may dangle as soon as it returns.
        // The wait on the next line has to end the task before the touch below is reached.
        destroyOwner();
        co_await CancelIfOwnerGone{};
    }
    // This counter lives outside the owner, so it can show that code after the wait ran even when
    // the owner is gone.
    ++resumed;
    co_return ++owner.count;
}

// A behaviour (on an object of its own) or a socket, destroyed on demand.
struct OwnerUnderTest {
    // Just one of object and socket is set, depending on the constructor's flag.
    std::unique_ptr<GameObject> object;
    std::unique_ptr<RacerSocket> socket;
    ResumeHandle slot;
    int resumed = 0;

    explicit OwnerUnderTest(bool behaviour) {
        if (behaviour) {
            object = GameObject::CreateDetached("Racer");
            object->AddComponent<RacerBehaviour>();
        } else {
            socket = std::make_unique<RacerSocket>();
        }
    }
    Task<int> Start(Wait wait, bool destroyMidway) {
        // Does nothing unless the owner is to go midway. The other version captures this, and the
        // task also refers to slot and resumed, so the struct must stay in place until the task
        // has ended.
        std::function<void()> destroy = [] {};
        if (destroyMidway) destroy = [this] { Destroy(); };
        if (object) {
            return WaitThenTouch(*object->GetComponent<RacerBehaviour>(), wait, slot, destroy, resumed);
        }
        return WaitThenTouch(*socket, wait, slot, destroy, resumed);
    }
    void Destroy() {
        // Resetting the pointer that is already empty has no effect, so both kinds of owner share
        // this path.
        object.reset();
        socket.reset();
    }
};

// A task of nobody's that awaits another.
Task<int> AwaitsOther(Task<int>& other, int& after) {
    int value = co_await other;
    // Reached only if the awaited task returned a value; after a failure or a cancellation the
    // counter stays 0.
    ++after;
    co_return value;
}

class Host : public Behaviour {};

Coroutine SequenceAwaits(Task<int>& task, int& after) {
    co_await task;
    ++after;
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        listener = Log::Subscribe([this](LogType type, const std::string& line) {
            // Other log types are ignored, so an empty list means that no exception was logged.
            if (type == LogType::Exception) exceptions.push_back(line);
        });
    }
    void TearDown() override {
        Log::Unsubscribe(listener);
        Log::SetEcho(true);
    }
    Application app{PlatformServices{}};
    int listener = 0;
    std::vector<std::string> exceptions;
};
}  // namespace

TEST_F(TaskTest, IsLazyAndContinuesOnTheMainThread) {
    std::thread::id ranOn;
    Task<int> task = Sum(ranOn);
    // Running frames before Start shows that a task nobody started stays untouched.
    app.RunFrames(2);
    EXPECT_FALSE(task.IsStarted());
    task.Start();
    // Start ran the task to its first wait, whose resume is only posted and needs a frame to run.
    EXPECT_FALSE(task.IsDone());
    app.RunUntil([&] { return task.IsDone(); }, 1);
    ASSERT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result(), 3);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(TaskTest, AFailureReachesTheAwaiter) {
    Task<std::string> task = Catches();
    task.Start();
    // A tenth of a second is well beyond the 10 ms that Fails waits.
    app.RunFor(0.1);
    ASSERT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result(), "caught server said no");
    // The failure was caught by its awaiter, so it must not be logged as well.
    EXPECT_TRUE(exceptions.empty());

    Task<void> direct = Fails();
    direct.Start();
    app.RunFor(0.1);
    EXPECT_TRUE(direct.IsFaulted());
    EXPECT_THROW(direct.Result(), std::runtime_error);
}

TEST_F(TaskTest, FireAndForgetKeepsItselfAliveAndAnUnobservedFailureIsLogged) {
    std::thread::id ranOn;
    Sum(ranOn).Forget();
    Fails().Forget();
    app.RunFor(0.1);
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "the forgotten task ran to its end";
    // Sum succeeds and nobody awaits Fails, so the one entry is that failure.
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("server said no"), std::string::npos);
}

TEST_F(TaskTest, DelayRunsOnTheEngineClockAndPendingTasksDieWithTheApplication) {
    bool done = false;
    auto waits = [](bool& d) -> Task<void> {
        co_await Delay(5000);
        d = true;
    };
    waits(done).Forget();
    // Steps of 0.1 s add up to 4.9 s, just short of the 5000 ms delay; the next 0.2 s make 5.1 s
    // and pass it.
    app.RunFor(4.9, 0.1f);
    EXPECT_FALSE(done);
    app.RunFor(0.2, 0.1f);
    EXPECT_TRUE(done);
    // Left waiting: the application's teardown frees it (LeakSanitizer would say otherwise).
    static std::thread::id ranOn;
    Sum(ranOn).Forget();
    waits(done).Forget();
}

// A behaviour or a socket destroyed while its task waits: the task never touches it again
// (AddressSanitizer would see it), and what awaits the task, a task of nobody's or a sequence of
// another behaviour, ends with it.
TEST_F(TaskTest, ATaskWhoseOwnerGoesIsCancelledAtItsWaitAndSoIsWhatAwaitsIt) {
    // An empty builder gives the host a scene without reading any asset file.
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    SceneManager::LoadScene(0);
    Host* host = GameObject::Create("Host")->AddComponent<Host>();
    for (bool behaviour : {true, false}) {
        for (Wait wait : {Wait::OnATask, Wait::OnAParkedFrame, Wait::AfterACallThatDestroyedItsOwner}) {
            for (bool destroyed : {false, true}) {
                const std::string name = std::string(behaviour ? "behaviour" : "socket") + ", wait " +
                                         std::to_string(int(wait)) + (destroyed ? ", destroyed" : ", kept");
                // Two owners of the same kind, because one task is awaited by another task and the
                // other by a sequence.
                OwnerUnderTest first(behaviour);
                OwnerUnderTest second(behaviour);
                // In this wait the task destroys its owner from within, so the loop must not do it
                // from outside.
                const bool midway = destroyed && wait == Wait::AfterACallThatDestroyedItsOwner;
                Task<int> awaitedByTask = first.Start(wait, midway);
                Task<int> awaitedBySequence = second.Start(wait, midway);
                int taskAfter = 0;
                int sequenceAfter = 0;
                Task<int> outer = AwaitsOther(awaitedByTask, taskAfter);
                // Runs outer into the awaited task and on to its wait, so a parked frame is
                // already in the first slot when the handles are moved out below.
                outer.Start();
                CoroutineHandle sequence =
                    host->StartCoroutine(SequenceAwaits(awaitedBySequence, sequenceAfter));
                // The holders of parked frames resume them after the owners went, as I/O would.
                ResumeHandle parkedFirst = std::move(first.slot);
                ResumeHandle parkedSecond = std::move(second.slot);
                if (destroyed && !midway) {
                    first.Destroy();
                    second.Destroy();
                }
                // Only the parked wait filled the slots. In the other two the handles are empty,
                // and resuming them has to do nothing.
                parkedFirst.Resume();
                parkedSecond.Resume();
                // Long enough for the 1000 ms delay to pass, so a task wrongly left alive would
                // get to its touch.
                app.RunFor(1.5, 0.1f);

                EXPECT_TRUE(outer.IsDone() && awaitedBySequence.IsDone()) << name;
                EXPECT_EQ(awaitedByTask.IsCancelled(), destroyed) << name;
                EXPECT_EQ(awaitedBySequence.IsCancelled(), destroyed) << name;
                // With the owners kept, each of the two tasks passes its wait once, which makes 2.
                EXPECT_EQ(first.resumed + second.resumed, destroyed ? 0 : 2)
                    << name << ": code after the wait";
                EXPECT_EQ(outer.IsCancelled(), destroyed) << name;
                EXPECT_EQ(taskAfter, destroyed ? 0 : 1) << name << ": the awaiting task";
                EXPECT_EQ(sequenceAfter, destroyed ? 0 : 1) << name << ": the awaiting sequence";
                EXPECT_FALSE(host->IsRunning(sequence)) << name;
                if (destroyed) {
                    EXPECT_THROW(outer.Result(), TaskCancelled) << name;
                } else {
                    // The owner's counter goes from 0 to 1, and outer passes that value on.
                    EXPECT_EQ(outer.Result(), 1) << name;
                }
            }
        }
    }
    EXPECT_TRUE(exceptions.empty()) << "a cancellation is not a failure";
}

TEST_F(TaskTest, AwaitingATaskThatWasCancelledAlreadyCancelsTheAwaiter) {
    OwnerUnderTest owner(false);
    Task<int> waits = owner.Start(Wait::OnATask, false);
    waits.Start();
    owner.Destroy();
    app.RunFor(1.5, 0.1f);
    ASSERT_TRUE(waits.IsCancelled());
    int after = 0;
    Task<int> late = AwaitsOther(waits, after);
    late.Start();
    // No frame runs after Start: the awaited task has already ended, so the cancellation reaches
    // the awaiter at once.
    EXPECT_TRUE(late.IsCancelled());
    EXPECT_EQ(after, 0);
}

TEST_F(TaskTest, AParkedFrameDroppedUnresumedCancelsTheTaskAndItsAwaiter) {
    OwnerUnderTest owner(false);
    Task<int> waits = owner.Start(Wait::OnAParkedFrame, false);
    int after = 0;
    Task<int> outer = AwaitsOther(waits, after);
    outer.Start();
    ASSERT_TRUE(owner.slot);
    // Assigning an empty handle drops the parked frame without resuming it, as a discarded I/O
    // handler would. No frame is run afterwards, so the cancellation has to reach both tasks
    // within this assignment.
    owner.slot = ResumeHandle();
    EXPECT_TRUE(waits.IsCancelled());
    EXPECT_TRUE(outer.IsCancelled());
    EXPECT_EQ(after, 0);
    EXPECT_EQ(owner.resumed, 0);
}
