/*
 * Checks the order of work within a frame, the limit on network work per frame, and the ranges of
 * Random. For the order, a Behaviour and one hook per stage append to the same global list, which
 * shows where callbacks fall between stages.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "base/Random.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"

namespace {
std::vector<std::string> order;

class Phases : public Behaviour {
protected:
    void Start() override { order.push_back("Start"); }
    void FixedUpdate() override { order.push_back("FixedUpdate"); }
    void Update() override {
        order.push_back("Update");
        // Starts the endless sequence only once; otherwise each Update would add another and
        // "Sequence" would appear several times a frame.
        if (!_started) {
            _started = true;
            StartCoroutine(Sequence());
        }
    }
    void LateUpdate() override { order.push_back("LateUpdate"); }

private:
    Coroutine Sequence() {
        for (;;) {
            co_await NextFrame{};
            order.push_back("Sequence");
        }
    }
    bool _started = false;
};
}  // namespace

TEST(Frame, RunsItsStagesInOrder) {
    Application app(PlatformServices{}, ApplicationOptions{nullptr, 1.0f / 50, 60});
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    SceneManager::LoadScene(0);
    GameObject::Create("P")->AddComponent<Phases>();
    for (auto stage :
         {FrameStage::PlatformEvents, FrameStage::Network, FrameStage::Physics, FrameStage::Simulation,
          FrameStage::Tweens, FrameStage::Render, FrameStage::EndOfFrame}) {
        app.AddHook(stage, [stage] {
            // Indexed by the enum's value, so the names must stay in the order of FrameStage.
            static const char* names[] = {"Platform", "Network", "Physics",   "Simulation",
                                          "Tweens",   "Render",  "EndOfFrame"};
            order.push_back(names[static_cast<int>(stage)]);
        });
    }
    // A warm-up frame takes Start and the launch of the sequence out of the way, so the next one
    // shows the steady order.
    app.RunFrames(1, 0.02f);
    order.clear();
    // 0.02 s is exactly one fixed step of 1/50 s, hence a single FixedUpdate in the list.
    app.RunFrames(1, 0.02f);
    EXPECT_EQ(order, (std::vector<std::string>{"Platform", "Network", "FixedUpdate", "Physics", "Simulation",
                                               "Update", "Sequence", "Tweens", "LateUpdate", "Render",
                                               "EndOfFrame"}));
    // A 50 ms frame at 50 Hz runs two or three fixed steps.
    order.clear();
    app.RunFrames(1, 0.05f);
    // 0.05 / 0.02 is 2.5, so the time left over from earlier frames decides between two and three.
    EXPECT_GE(std::count(order.begin(), order.end(), "FixedUpdate"), 2);
}

// A stream of I/O work that never runs dry (a peer that keeps sending) is spread over frames:
// each frame ends and the rest runs in the frames after it.
TEST(Frame, RunsABoundedShareOfNetworkWorkPerFrame) {
    Application app(PlatformServices{}, ApplicationOptions{});
    constexpr int total = 200000;
    int ran = 0;
    // Each handler posts a copy of next, but all copies refer to this variable by reference, so it
    // must outlive the stream.
    std::function<void()> next = [&] {
        // Posts its successor while running, so a frame that worked until the queue was empty
        // would run all 200000.
        if (++ran < total) boost::asio::post(app.IoContext(), next);
    };
    boost::asio::post(app.IoContext(), next);
    app.RunFrame();
    EXPECT_GT(ran, 0) << "the frame does network work";
    EXPECT_LT(ran, total) << "one frame ran the whole stream";
    // The cap on frames ends the loop even if the work stalls.
    for (int frames = 1; ran < total && frames < 10000; ++frames) app.RunFrame();
    EXPECT_EQ(ran, total) << "work left over runs in later frames";
}

TEST(Random, StaysInItsRangesAndRepeatsWhenSeeded) {
    Random::Seed(7);
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) {
        float v = Random::Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        // The integer range leaves out its upper bound, while the float range below may return it.
        int r = Random::Range(2, 5);
        ASSERT_GE(r, 2);
        ASSERT_LT(r, 5);
        float f = Random::Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
        first.push_back(v);
    }
    Random::Seed(7);
    // first[0] was the first draw after the same seed, so it must come again.
    EXPECT_EQ(Random::Value(), first[0]);
    // An empty integer range returns its bound.
    EXPECT_EQ(Random::Range(3, 3), 3);
}
