/*
 * Drains SDL's event queue and turns it into the engine's own input events and application state
 * changes. Each event is first offered to ImGui, and one it takes goes no further. Quit, focus and
 * pause events go to the current application and are skipped when there is none, while keys,
 * mouse, touches and text go to the sink in the order they arrived. Positions are converted to
 * drawable pixels with y up, using sizes read once before the loop.
 */
#include "engine/platform/EventPump.hpp"

#include <SDL.h>

#include <algorithm>

#include "engine/core/Application.hpp"
#include "engine/platform/ImGuiPlatform.hpp"
#include "engine/platform/SdlWindow.hpp"

namespace {
// Letters and digits are mapped by offset, so the Key values from A and from Alpha0 must run in
// the same unbroken order as SDL's. Keys without a match give None, which the caller drops.
Key MapKey(SDL_Keycode key, SDL_Scancode scancode) {
    if (scancode == SDL_SCANCODE_AC_BACK) return Key::Escape;  // a phone's back key
    if (key >= SDLK_a && key <= SDLK_z) return Key(int(Key::A) + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return Key(int(Key::Alpha0) + (key - SDLK_0));
    switch (key) {
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_RETURN:
            return Key::Return;
        case SDLK_KP_ENTER:
            return Key::Return;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKQUOTE:
            return Key::Backquote;
        case SDLK_F1:
            return Key::F1;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_LSHIFT:
            return Key::LeftShift;
        case SDLK_LCTRL:
            return Key::LeftControl;
        default:
            return Key::None;
    }
}
}  // namespace

// The sink is called synchronously, possibly many times or not at all in one call.
void PumpEvents(const Window& window, const InputSink& sink) {
    int windowW = 1, windowH = 1;
    SDL_GetWindowSize(window.Handles().window, &windowW, &windowH);
    const float w = float(window.Width()), h = float(window.Height());
    // Window points and drawable pixels differ on high-density displays: a 400 by 300 window with
    // an 800 by 600 drawable has a scale of 2, and a click at (100, 50) becomes (200, 500). The
    // max avoids dividing by zero.
    const float sx = w / float(std::max(windowW, 1)), sy = h / float(std::max(windowH, 1));
    // Window points, y down, to drawable pixels, y up.
    auto pixel = [&](int x, int y) { return Vec2(x * sx, h - y * sy); };
    const bool app = Application::Exists();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Skips the whole switch, so the sink sees no press or text that the interface used.
        if (imgui_platform::Takes(e)) continue;
        switch (e.type) {
            case SDL_QUIT:
                if (app) Application::Current().Quit();
                break;
            case SDL_APP_WILLENTERBACKGROUND:
                if (app) Application::Current().SetPaused(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                if (app) Application::Current().SetPaused(false);
                break;
            case SDL_WINDOWEVENT:
                if (!app) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        Application::Current().SetFocused(true);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        Application::Current().SetFocused(false);
                        break;
                    // Minimizing and going to the background set the same pause state, so the
                    // latest event decides it.
                    case SDL_WINDOWEVENT_MINIMIZED:
                        Application::Current().SetPaused(true);
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        Application::Current().SetPaused(false);
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                Key key = MapKey(e.key.keysym.sym, e.key.keysym.scancode);
                // Typed characters are not lost here; they come separately as SDL_TEXTINPUT.
                if (key == Key::None) break;
                sink(e.type == SDL_KEYDOWN ? InputEvent::KeyPressed(key) : InputEvent::KeyReleased(key));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;  // fingers arrive as touches
                int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                             : e.button.button == SDL_BUTTON_RIGHT  ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : -1;
                // Buttons other than left, right and middle are ignored.
                if (button < 0) break;
                Vec2 at = pixel(e.button.x, e.button.y);
                sink(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::MousePressed(button, at)
                                                   : InputEvent::MouseReleased(button, at));
                break;
            }
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                float notches = e.wheel.preciseY;
                // A flipped wheel reports reversed values; negating them gives the same sign in
                // both modes.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                int x = 0, y = 0;
                // The position is the mouse's current one, asked for separately and in window
                // points like the others.
                SDL_GetMouseState(&x, &y);
                sink(InputEvent::MouseWheel(pixel(x, y), notches));
                break;
            }
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                sink(InputEvent::MouseMoved(pixel(e.motion.x, e.motion.y)));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // SDL gives finger positions as fractions of the window, so they scale straight to
                // pixels: y 0.25 of a height of 600 becomes 450 after the flip.
                Vec2 at(e.tfinger.x * w, (1 - e.tfinger.y) * h);
                int64_t finger = int64_t(e.tfinger.fingerId);
                sink(e.type == SDL_FINGERDOWN ? InputEvent::FingerDown(finger, at)
                     : e.type == SDL_FINGERUP ? InputEvent::FingerUp(finger, at)
                                              : InputEvent::FingerMoved(finger, at));
                break;
            }
            case SDL_TEXTINPUT: {
                // UTF-8 to code points for text fields.
                const unsigned char* s = reinterpret_cast<const unsigned char*>(e.text.text);
                while (*s) {
                    uint32_t cp = *s;
                    // The lead byte's high bits tell how many bytes follow. A byte that fits no
                    // pattern counts as a character of its own, so the loop always moves on.
                    int extra = cp < 0x80         ? 0
                                : (cp >> 5) == 6  ? 1
                                : (cp >> 4) == 14 ? 2
                                : (cp >> 3) == 30 ? 3
                                                  : 0;
                    // Keeps only the lead byte's payload: 5 bits for one following byte, 4 for
                    // two, 3 for three. For C3 A9 that leaves 3, and 3 * 64 + 0x29 gives 0xE9.
                    if (extra) cp &= 0x3F >> extra;
                    ++s;
                    // Stops at the first byte that is not a continuation, the terminating zero
                    // included, so a cut-off sequence never reads past the end.
                    for (int k = 0; k < extra && (*s & 0xC0) == 0x80; ++k, ++s) cp = (cp << 6) | (*s & 0x3F);
                    InputEvent t;
                    t.type = InputEvent::Type::Text;
                    t.character = cp;
                    sink(t);
                }
                break;
            }
            default:
                break;
        }
    }
}
