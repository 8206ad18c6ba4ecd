#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Task.hpp"

namespace {
// Resumes the awaiting task from the io_context, the way network completions arrive.
struct PostedResume {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto owner = std::make_shared<ResumeHandle>(h);
        boost::asio::post(Application::Current().IoContext(), [owner] { owner->Resume(); });
    }
    void await_resume() const noexcept {}
};

Task<int> Remote(int value, std::thread::id& ranOn) {
    co_await PostedResume{};
    ranOn = std::this_thread::get_id();
    co_return value;
}

Task<int> Sum(std::thread::id& ranOn) {
    int a = co_await Remote(1, ranOn);
    int b = co_await Remote(2, ranOn);
    co_return a + b;
}

Task<void> Fails() {
    co_await Delay(10);
    throw std::runtime_error("server said no");
}

Task<std::string> Catches() {
    try {
        co_await Fails();
    } catch (const std::exception& e) {
        co_return std::string("caught ") + e.what();
    }
    co_return "nothing";
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        listener = Log::Subscribe([this](LogType type, const std::string& line) {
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
    app.RunFrames(2);
    EXPECT_FALSE(task.IsStarted());
    task.Start();
    EXPECT_FALSE(task.IsDone());
    app.RunUntil([&] { return task.IsDone(); }, 1);
    ASSERT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result(), 3);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(TaskTest, AFailureReachesTheAwaiter) {
    Task<std::string> task = Catches();
    task.Start();
    app.RunFor(0.1);
    ASSERT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result(), "caught server said no");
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
    app.RunFor(4.9, 0.1f);
    EXPECT_FALSE(done);
    app.RunFor(0.2, 0.1f);
    EXPECT_TRUE(done);
    // Left waiting: the application's teardown frees it (LeakSanitizer would say otherwise).
    static std::thread::id ranOn;
    Sum(ranOn).Forget();
    waits(done).Forget();
}
