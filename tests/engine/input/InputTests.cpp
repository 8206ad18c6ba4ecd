/*
 * Feeds made-up key, mouse and finger events into Input and checks what a game would read from it
 * in the same frame and the next ones. The fixture's helper queues a list of events and then runs
 * a single frame, so the events of one call count as simultaneous, and a call without events lets
 * a frame pass. State such as a held key lasts until its release, while edges, scroll and pointer
 * events belong to one frame. Input is installed anew for each application and is gone once that
 * application ends.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"

namespace {
// An application with input installed; events enqueued between frames land in the next one.
class InputTest : public ::testing::Test {
protected:
    // The application is a member and already exists when the body installs input.
    InputTest() : app(PlatformServices{}) { Input::Install(); }
    void Frame(std::initializer_list<InputEvent> events = {}) {
        // The whole list is queued before the frame runs, so a press and its release can fall into
        // the same frame.
        for (const auto& e : events) Input::Enqueue(e);
        app.RunFrame();
    }
    Application app;
};
}  // namespace

TEST_F(InputTest, KeyEdgesLastOneFrameAndRepeatsAreNotPresses) {
    Frame({InputEvent::KeyPressed(Key::Escape)});
    EXPECT_TRUE(Input::GetKeyDown(Key::Escape));
    EXPECT_TRUE(Input::BackKeyDown());
    EXPECT_TRUE(Input::GetKey(Key::Escape));
    Frame({InputEvent::KeyPressed(Key::Escape)});  // the desktop's key repeat
    // The key was already held, so a second press is no new edge, though it still counts as held.
    EXPECT_FALSE(Input::GetKeyDown(Key::Escape));
    EXPECT_TRUE(Input::GetKey(Key::Escape));
    Frame({InputEvent::KeyReleased(Key::Escape)});
    EXPECT_TRUE(Input::GetKeyUp(Key::Escape));
    EXPECT_FALSE(Input::GetKey(Key::Escape));
    Frame();
    EXPECT_FALSE(Input::GetKeyUp(Key::Escape));
    // A tap shorter than a frame is still seen going down and up.
    Frame({InputEvent::KeyPressed(Key::Space), InputEvent::KeyReleased(Key::Space)});
    // Edges are kept apart from the held state: both are reported although the key is up again by
    // the end of the frame.
    EXPECT_TRUE(Input::GetKeyDown(Key::Space));
    EXPECT_TRUE(Input::GetKeyUp(Key::Space));
    EXPECT_FALSE(Input::GetKey(Key::Space));
}

TEST_F(InputTest, MouseFingerAndSpaceAllHoldTheScreen) {
    struct Case {
        const char* name;
        InputEvent press, release;
        bool mouseButton0;
    };
    // A finger also acts as mouse button 0, while space holds the pointer without touching any
    // mouse button. The cases share one application, so each release must leave nothing held for
    // the next case.
    for (const Case& c :
         {Case{"mouse", InputEvent::MousePressed(0, {10, 20}), InputEvent::MouseReleased(0, {10, 20}), true},
          Case{"finger", InputEvent::FingerDown(7, {10, 20}), InputEvent::FingerUp(7, {10, 20}), true},
          Case{"space", InputEvent::KeyPressed(Key::Space), InputEvent::KeyReleased(Key::Space), false}}) {
        Frame({c.press});
        EXPECT_TRUE(Input::PointerHeld()) << c.name;
        EXPECT_EQ(Input::GetMouseButton(0), c.mouseButton0) << c.name;
        EXPECT_EQ(Input::GetMouseButtonDown(0), c.mouseButton0) << c.name;
        // Space carries no position, so there is none to compare.
        if (c.mouseButton0) {
            EXPECT_EQ(Input::MousePosition(), Vec2(10, 20)) << c.name;
        }
        // A frame without events shows that holding is a state and not an edge.
        Frame();
        EXPECT_TRUE(Input::PointerHeld()) << c.name;
        Frame({c.release});
        EXPECT_FALSE(Input::PointerHeld()) << c.name;
        EXPECT_EQ(Input::GetMouseButtonUp(0), c.mouseButton0) << c.name;
    }
    // Other mouse buttons do not run, and out-of-range buttons are ignored.
    Frame({InputEvent::MousePressed(1, {0, 0}), InputEvent::MousePressed(9, {0, 0})});
    EXPECT_FALSE(Input::PointerHeld());
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_FALSE(Input::GetMouseButton(9));
}

TEST_F(InputTest, TouchesGoThroughTheirPhasesAndLeaveAfterEnding) {
    Frame({InputEvent::FingerDown(1, {5, 5})});
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Frame();
    // A finger that sends nothing is still listed, so its phase changes from Began although no
    // event arrived.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Frame({InputEvent::FingerMoved(1, {8, 9})});
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).position, Vec2(8, 9));
    Frame({InputEvent::FingerUp(1, {8, 9})});
    // The lifted finger stays listed for this one frame so that its Ended phase can be seen; the
    // next frame removes it.
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Frame();
    EXPECT_EQ(Input::TouchCount(), 0);
    // Asking past the end gives an empty touch rather than reading out of range.
    EXPECT_EQ(Input::GetTouch(3).fingerId, 0);
    // A move or lift of a finger that never touched down is ignored.
    Frame({InputEvent::FingerMoved(4, {1, 1}), InputEvent::FingerUp(4, {1, 1})});
    EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(InputTest, ThirdFingerTouchingDownIsTheMultiFingerTap) {
    Frame({InputEvent::FingerDown(1, {1, 1}), InputEvent::FingerDown(2, {2, 2})});
    EXPECT_FALSE(Input::MultiFingerTapDown(3)) << "two fingers never make the gesture";
    Frame({InputEvent::FingerDown(3, {3, 3})});
    // The gesture fires on the step from two fingers to three, even though the first two went down
    // a frame earlier.
    EXPECT_TRUE(Input::MultiFingerTapDown(3));
    Frame();
    EXPECT_FALSE(Input::MultiFingerTapDown(3)) << "holding three fingers is not a new tap";
    // The primary pointer stays the first finger while others come and go.
    Frame({InputEvent::FingerUp(2, {2, 2})});
    // Finger 2 was lifted, but finger 1 is the pointer: the position stays at 1, 1 and button 0 is
    // not released.
    EXPECT_EQ(Input::MousePosition(), Vec2(1, 1));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    Frame({InputEvent::KeyPressed(Key::Backquote)});
    EXPECT_TRUE(Input::MultiFingerTapDown(3)) << "the desktop's stand-in key";
}

TEST(InputInstall, StartsEmptyWithEachApplication) {
    {
        Application app(PlatformServices{});
        Input::Install();
        // The key is never released, so any state carried over to the next application would show
        // it as held there.
        Input::Enqueue(InputEvent::KeyPressed(Key::A));
        app.RunFrame();
        EXPECT_TRUE(Input::GetKey(Key::A));
    }
    EXPECT_FALSE(Input::Installed());
    Application app(PlatformServices{});
    Input::Install();
    EXPECT_TRUE(Input::Installed());
    EXPECT_FALSE(Input::GetKey(Key::A));
    int pumped = 0;
    Input::AddSource([&] { ++pumped; });
    app.RunFrames(2);
    // A source is called once per frame, so two frames give 2.
    EXPECT_EQ(pumped, 2);
}

TEST_F(InputTest, ThePrimaryPointerReportsItsPathInOrder) {
    using T = PointerEvent::Type;
    // Seven inputs give six pointer events, because the press of button 1 is left out of the
    // pointer's path.
    Frame({InputEvent::MouseMoved({1, 1}), InputEvent::MousePressed(0, {2, 2}),
           InputEvent::MouseMoved({3, 3}), InputEvent::MousePressed(1, {3, 3}),
           InputEvent::MouseReleased(0, {4, 4}), InputEvent::MouseWheel({4, 4}, 1.5f),
           InputEvent::MouseWheel({4, 4}, -0.5f)});
    EXPECT_EQ(Input::PointerEventsThisFrame(), (std::vector<PointerEvent>{{T::Move, {1, 1}},
                                                                          {T::Down, {2, 2}},
                                                                          {T::Move, {3, 3}},
                                                                          {T::Up, {4, 4}},
                                                                          {T::Wheel, {4, 4}, 1.5f},
                                                                          {T::Wheel, {4, 4}, -0.5f}}));
    // The frame's wheel steps are added up: 1.5 - 0.5 = 1.0, while the event list keeps them
    // apart.
    EXPECT_FLOAT_EQ(Input::MouseScrollDelta(), 1.0f);
    Frame();
    EXPECT_TRUE(Input::PointerEventsThisFrame().empty());
    EXPECT_EQ(Input::MouseScrollDelta(), 0);
    // Only the first finger is the pointer; a second one is a touch but moves nothing.
    Frame({InputEvent::FingerDown(5, {10, 10}), InputEvent::FingerDown(6, {20, 20}),
           InputEvent::FingerMoved(6, {21, 21}), InputEvent::FingerMoved(5, {11, 11}),
           InputEvent::FingerUp(6, {21, 21}), InputEvent::FingerUp(5, {12, 12})});
    // Finger 6 goes down, moves and lifts in between, and none of its three events may appear in
    // the list.
    EXPECT_EQ(Input::PointerEventsThisFrame(),
              (std::vector<PointerEvent>{{T::Down, {10, 10}}, {T::Move, {11, 11}}, {T::Up, {12, 12}}}));
}

TEST_F(InputTest, PointerListenersHearEachFramesEventsOnceInOrder) {
    std::vector<PointerEvent> heard;
    Input::AddPointerListener([&](const PointerEvent& p) { heard.push_back(p); });
    Frame({InputEvent::MousePressed(0, {2, 2}), InputEvent::MouseMoved({3, 3}),
           InputEvent::MouseReleased(0, {4, 4})});
    // The listener is called while the frame runs, so by now it has heard the same events, in the
    // same order, as the frame's list holds.
    EXPECT_EQ(heard, Input::PointerEventsThisFrame());
    EXPECT_EQ(heard.size(), 3u);
    Frame();
    EXPECT_EQ(heard.size(), 3u) << "a quiet frame tells the listener nothing again";
}
