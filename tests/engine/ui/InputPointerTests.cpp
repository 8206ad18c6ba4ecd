/*
 * Sends raw mouse and finger events through the whole chain, from the input queue through a frame
 * of the application to the pointer events and a button's click listener. Events wait in the queue
 * until a frame runs, so a test enqueues first and then steps the application. The one scenario
 * places a button at the screen's centre and counts clicks for presses and releases on it, beside
 * it and with another mouse button.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"

namespace {
// An application whose UI listens to input; events enqueued between frames land in the next one.
class InputTest : public ::testing::Test {
protected:
    // Input is installed first and the UI then subscribes to it; without the second call, events
    // would not reach the button by this route.
    InputTest() : app(PlatformServices{}) {
        Input::Install();
        PointerEvents::ListenToInput();
    }
    // Queues the given events in order, then runs a single frame. Called without events, it just
    // lets a frame pass.
    void Frame(std::initializer_list<InputEvent> events = {}) {
        for (const auto& e : events) Input::Enqueue(e);
        app.RunFrame();
    }
    // Pointer state is static and outlives a test, so a press still held is dropped. TearDown runs
    // before the members are destroyed, so the application still exists at this point.
    void TearDown() override { PointerEvents::Cancel(); }
    Application app;
};
}  // namespace

TEST_F(InputTest, PressesReachTheUiButtonUnderThePointer) {
    // The builder adds nothing; the scene is only there to hold the objects created after it is
    // loaded.
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    SceneManager::LoadScene(0);
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    GameObject* play = GameObject::Create("Play", canvas);
    auto* rect = play->AddComponent<RectTransform>();
    rect->SetSizeDelta({400, 200});  // canvas units: 200 x 100 pixels around the screen's centre
    play->AddComponent<Image>();
    int clicks = 0;
    play->AddComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
    Frame();

    struct Case {
        const char* name;
        std::vector<InputEvent> press, release;
        int clicks;
    };
    // The button spans x 170 to 370 and y 430 to 530 in pixels. The first release is a few pixels
    // from its press but still inside, so it clicks. A release at y 900 is outside, so that press
    // is abandoned.
    for (const Case& c : {Case{"mouse on the button",
                               {InputEvent::MousePressed(0, {270, 480})},
                               {InputEvent::MouseReleased(0, {275, 470})},
                               1},
                          Case{"finger on the button",
                               {InputEvent::FingerDown(3, {200, 440})},
                               {InputEvent::FingerUp(3, {200, 440})},
                               1},
                          Case{"mouse beside it",
                               {InputEvent::MousePressed(0, {20, 480})},
                               {InputEvent::MouseReleased(0, {20, 480})},
                               0},
                          Case{"released elsewhere",
                               {InputEvent::MousePressed(0, {270, 480})},
                               {InputEvent::MouseReleased(0, {270, 900})},
                               0},
                          Case{"right button",
                               {InputEvent::MousePressed(1, {270, 480})},
                               {InputEvent::MouseReleased(1, {270, 480})},
                               0}}) {
        // The same button and listener serve all the cases, so the count starts again for each.
        clicks = 0;
        // Press and release go into separate frames, as with a real tap. The events are queued by
        // hand because Frame takes an initializer list and cannot accept a vector.
        for (const auto& e : c.press) Input::Enqueue(e);
        app.RunFrame();
        for (const auto& e : c.release) Input::Enqueue(e);
        app.RunFrame();
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}
