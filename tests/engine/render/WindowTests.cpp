/*
 * Feeds SDL events into the queue and checks what the application makes of them in its next frame:
 * input state, touch positions and the callbacks of behaviours. Events are handled in the order
 * they were pushed, which the recorded list of callbacks relies on.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/Component.hpp"
#include "tests/engine/render/GlFrame.hpp"

namespace {
// Writes down each application callback as a word, so that one comparison covers both which ones
// came and their order.
struct Listener final : Behaviour {
    std::vector<std::string> heard;
    void OnApplicationFocus(bool focused) override { heard.push_back(focused ? "focus" : "blur"); }
    void OnApplicationPause(bool paused) override { heard.push_back(paused ? "pause" : "resume"); }
    void OnApplicationQuit() override { heard.push_back("quit"); }
};

// A failed ASSERT returns from this helper only; the calling test is marked as failed but carries
// on.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

SDL_Event WindowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}
}  // namespace

TEST_F(GlFrame, DesktopEventsReachInputAndBehaviours) {
    ASSERT_TRUE(Ready());
    auto* listener = GameObject::Create("Listener")->AddComponent<Listener>();
    app->RunFrame();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    Push(key);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 10;
    press.button.y = 20;  // window points from the top
    Push(press);
    SDL_Event finger{};
    // SDL gives finger positions as fractions of the window, measured from the top: 0.5 * 540 =
    // 270 and (1 - 0.25) * 960 = 720.
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 4;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    Push(finger);
    SDL_Event synthetic = press;  // a finger's echo as a mouse press is not a second pointer
    synthetic.button.which = SDL_TOUCH_MOUSEID;
    // The right button sets the echo apart from the real left press: if it got through,
    // GetMouseButton(1) would be true.
    synthetic.button.button = SDL_BUTTON_RIGHT;
    Push(synthetic);
    app->RunFrame();
    EXPECT_TRUE(Input::BackKeyDown());
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButton(1));
    // The press was 20 pixels below the top, and 960 - 20 = 940.
    EXPECT_EQ(Input::MousePosition(), Vec2(10, 940)) << "pixels from the bottom left";
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vec2(270, 720));
    EXPECT_TRUE(Input::PointerHeld());

    for (Uint8 what : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                       SDL_WINDOWEVENT_FOCUS_GAINED})
        Push(WindowEvent(what));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    // One frame takes in all five events, and quitting is last, so the other four are still heard.
    app->RunFrame();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"blur", "pause", "resume", "focus", "quit"}));
    EXPECT_TRUE(app->QuitRequested());
}
