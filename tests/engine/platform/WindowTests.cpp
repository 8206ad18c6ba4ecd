/*
 * Pushes SDL events at a real offscreen window and checks what the input layer, behaviours and
 * platform screen make of them. The fixture starts a new application for each test on the one
 * shared window. Events wait in SDL's queue until RunFrame, so each test pushes first, runs a
 * frame and then looks.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/Application.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "tests/engine/platform/SharedWindow.hpp"

namespace {
// The shared window as the screen of an application whose input reads the window's events.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        std::string error;
        window = SharedWindow(error);
        // A constructor cannot abort a test, so a failure is recorded and the members stay null;
        // each test therefore begins by asserting Ready().
        if (!window) {
            ADD_FAILURE() << "no offscreen window: " << error;
            return;
        }
        app = StartWindowApplication(*window);
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
    }
    // Only the application ends here. The window belongs to the whole test program and must
    // survive for the next test.
    ~WindowTest() override { app.reset(); }
    bool Ready() const { return window && app; }

    Window* window = nullptr;
    std::unique_ptr<Application> app;
};

// Keeps the callbacks in one list, so that their order can be compared and not only their number.
struct Listener final : Behaviour {
    std::vector<std::string> heard;
    void OnApplicationFocus(bool focused) override { heard.push_back(focused ? "focus" : "blur"); }
    void OnApplicationPause(bool paused) override { heard.push_back(paused ? "pause" : "resume"); }
    void OnApplicationQuit() override { heard.push_back("quit"); }
};

// SDL_PushEvent copies the event and returns 1 when it was queued; 0 means a filter dropped it.
// The assert leaves only this function, not the calling test.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

SDL_Event WindowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}
}  // namespace

TEST_F(WindowTest, DesktopEventsReachInputAndBehaviours) {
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
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 4;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    Push(finger);
    SDL_Event synthetic = press;  // a finger's echo as a mouse press is not a second pointer
    synthetic.button.which = SDL_TOUCH_MOUSEID;
    // The real press already holds the left button, so only a different button can show whether
    // the echo got through; it would appear as mouse button 1.
    synthetic.button.button = SDL_BUTTON_RIGHT;
    Push(synthetic);
    app->RunFrame();
    EXPECT_TRUE(Input::BackKeyDown());
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButton(1));
    // SDL counts y from the top: 960 - 20 = 940.
    EXPECT_EQ(Input::MousePosition(), Vec2(10, 940)) << "pixels from the bottom left";
    ASSERT_EQ(Input::TouchCount(), 1);
    // Finger positions are fractions of the window: 0.5 * 540 = 270, and (1 - 0.25) * 960 = 720.
    EXPECT_EQ(Input::GetTouch(0).position, Vec2(270, 720));
    EXPECT_TRUE(Input::PointerHeld());

    // All five events arrive in one frame and must be heard one by one in this order, not merged
    // into a final state.
    for (Uint8 what : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                       SDL_WINDOWEVENT_FOCUS_GAINED})
        Push(WindowEvent(what));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    app->RunFrame();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"blur", "pause", "resume", "focus", "quit"}));
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(WindowTest, TheWindowIsThePlatformScreenWithItsSafeArea) {
    ASSERT_TRUE(Ready());
    IScreen& screen = Platform::Screen();
    EXPECT_EQ(screen.Width(), 540);
    EXPECT_EQ(screen.Height(), 960);
    EXPECT_EQ(screen.SafeArea(), (Rect{0, 0, 540, 960})) << "the whole window on the desktop";
    window->SetSafeArea(SafeAreaInsets::Phone());
    Rect safe = screen.SafeArea();
    // Cleared before the check because the window is shared; the copy in safe keeps the measured
    // area.
    window->SetSafeArea({});
    EXPECT_EQ(safe, (Rect{0, 34, 540, 960 - 53 - 34}))
        << "cut-outs at the top and the gesture bar at the bottom";
}
