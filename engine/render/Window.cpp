/*
 * Opens an SDL window with an OpenGL 3.3 core context and feeds its events to the game's input.
 * Open asks PlanVideoDrivers for an ordered list of drivers and tries OpenOn with each until one
 * works, collecting the reasons of those that failed. Attach registers PumpEvents as an input
 * source, which turns SDL events into input events and application state changes, and Present
 * shows the finished frame. Sizes and positions handed out are in drawable pixels with y up, while
 * SDL reports window points with y down. The screen object and the input source both refer back to
 * the window, so neither may be used after it is destroyed.
 */
#include "engine/render/Window.hpp"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "engine/core/Application.hpp"
#include "base/Log.hpp"
#include "engine/input/Input.hpp"

// Both handles start null, so the destructor can tell how far a failed opening got.
struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

namespace {
// Works from the key's symbol, so letters follow the user's keyboard layout; only the back key is
// also matched by scancode. Keys without a mapping give None, which PumpEvents drops.
Key MapKey(SDL_Keycode key, SDL_Scancode scancode) {
    if (scancode == SDL_SCANCODE_AC_BACK) return Key::Escape;  // a phone's back key
    // Relies on the letters being consecutive in Key as they are in SDL: SDLK_c is two past SDLK_a
    // and gives Key::A + 2. The digits below need the same.
    if (key >= SDLK_a && key <= SDLK_z) return Key(int(Key::A) + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return Key(int(Key::Alpha0) + (key - SDLK_0));
    switch (key) {
        case SDLK_SPACE: return Key::Space;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_AC_BACK: return Key::Escape;
        case SDLK_RETURN: return Key::Return;
        case SDLK_KP_ENTER: return Key::Return;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKQUOTE: return Key::Backquote;
        case SDLK_F1: return Key::F1;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_LSHIFT: return Key::LeftShift;
        case SDLK_LCTRL: return Key::LeftControl;
        default: return Key::None;
    }
}

// Keeps a reference to the window and asks it for the size on each call, so a resize shows at
// once.
class WindowScreen final : public IScreen {
public:
    explicit WindowScreen(Window& window) : _window(window) {}
    int Width() const override { return _window.Width(); }
    int Height() const override { return _window.Height(); }
    // The insets are fractions of the drawable size, and the result has its origin at the bottom
    // left. At 1000 x 2000 with top 0.05 and bottom 0.02 it is {0, 40, 1000, 1860}.
    Rect SafeArea() const override {
        const SafeAreaInsets& s = _window.GetSafeArea();
        float w = float(Width()), h = float(Height());
        float left = std::round(s.left * w), right = std::round(s.right * w);
        float top = std::round(s.top * h), bottom = std::round(s.bottom * h);
        // Insets that add up to more than the whole give an empty area instead of a negative size.
        return {left, bottom, std::max(0.0f, w - left - right), std::max(0.0f, h - top - bottom)};
    }
    int SleepTimeout() const override { return _sleepTimeout; }
    void SetSleepTimeout(int timeout) override {
        _sleepTimeout = timeout;
        // "Never sleep" keeps the display awake while the game runs; anything else leaves the
        // system's own setting in charge.
        if (timeout == -1) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
    }

private:
    Window& _window;
    // Reported until someone sets a timeout; constructing the screen leaves the screen saver
    // setting alone.
    int _sleepTimeout = -2;
};
}  // namespace

// Takes the environment out of the process once, so that PlanVideoDrivers depends on its arguments
// alone.
VideoEnvironment VideoEnvironment::FromProcess() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset.
        return value && *value;
    };
    VideoEnvironment environment;
    // getenv returns null for a missing variable, and a string cannot be built from null.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) environment.videoDriver = driver;
    environment.x11 = set("DISPLAY");
    environment.wayland = set("WAYLAND_DISPLAY");
    return environment;
}

// Drivers named in SDL_VIDEODRIVER replace the detection completely, allowOffscreen included. The
// plan ends with at least one driver or with a refusal that says why there is none.
VideoDriverPlan PlanVideoDrivers(const VideoEnvironment& environment, bool allowOffscreen) {
    VideoDriverPlan plan;
    if (!environment.videoDriver.empty()) {
        size_t start = 0;
        // Splits at commas and skips empty names: "x11,,wayland" gives x11 and wayland. The last
        // name has no comma, so its end is the string's size, and start then moves one past that
        // and ends the loop.
        while (start <= environment.videoDriver.size()) {
            size_t comma = environment.videoDriver.find(',', start);
            if (comma == std::string::npos) comma = environment.videoDriver.size();
            std::string name = environment.videoDriver.substr(start, comma - start);
            if (!name.empty()) plan.drivers.push_back(std::move(name));
            start = comma + 1;
        }
        if (plan.drivers.empty()) plan.refusal = "SDL_VIDEODRIVER names no video driver";
        return plan;
    }
    // The order is the order of trying: x11 comes first when both displays are set, and offscreen
    // is reached only after the real ones fail.
    if (environment.x11) plan.drivers.push_back("x11");
    if (environment.wayland) plan.drivers.push_back("wayland");
    if (allowOffscreen) plan.drivers.push_back("offscreen");
    if (plan.drivers.empty())
        plan.refusal = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)";
    return plan;
}

// Returns null on failure, with the reason in error if the caller passed one.
std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<Window> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    const VideoDriverPlan plan = PlanVideoDrivers(VideoEnvironment::FromProcess(), options.allowOffscreen);
    if (plan.drivers.empty()) return fail(plan.refusal);
    std::string failures;
    for (const std::string& driver : plan.drivers) {
        std::string why;
        if (std::unique_ptr<Window> window = OpenOn(driver, options, why)) {
            // Success on a later driver still logs why the earlier ones were passed over.
            if (!failures.empty()) Log::Warning("window: {}; opened on {} instead", failures, driver);
            return window;
        }
        // Builds one list, as in "x11: reason; wayland: reason".
        failures += (failures.empty() ? "" : "; ") + driver + ": " + why;
    }
    return fail("no window could open (" + failures + ")");
}

// Makes one attempt on one driver. Once the Window object exists, an early return destroys it, and
// its destructor releases whatever was created and the subsystems.
std::unique_ptr<Window> Window::OpenOn(const std::string& driver, const WindowOptions& options, std::string& why) {
    // Stops SDL from making mouse events out of touches and touches out of mouse events, so one
    // gesture is not reported twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // A fullscreen window stays up when it loses focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Over SDL_VIDEODRIVER too: with exactly one driver named, SDL cannot fall back to another.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    // Created only after the subsystems started, because its destructor quits them: each
    // successful init is matched by one quit.
    std::unique_ptr<Window> window(new Window());
    window->_impl = std::make_unique<Impl>();
    window->_safeArea = options.safeArea;
    // Video that another window started keeps the driver it has.
    const char* current = SDL_GetCurrentVideoDriver();
    // SDL counts subsystem starts, so the call above also succeeds when video is already running
    // and does not switch drivers. The name has to be compared to notice that.
    if (!current || SDL_strcasecmp(current, driver.c_str()) != 0) {
        why = std::string("video already runs on ") + (current ? current : "no driver");
        return nullptr;
    }
    // SDL reads these attributes while creating the window and context, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // With high DPI allowed, the drawable can have more pixels than the window has points.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    window->_impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                             options.width, options.height, flags);
    if (!window->_impl->window) {
        why = std::string("window: ") + SDL_GetError();
        return nullptr;
    }
    window->_impl->context = SDL_GL_CreateContext(window->_impl->window);
    if (!window->_impl->context) {
        why = std::string("OpenGL 3.3 context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(window->_impl->window, window->_impl->context);
    // The swap interval belongs to the current context, so this follows SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    Log::Info("window: {} x {} pixels on {}", window->Width(), window->Height(), window->VideoDriver());
    return window;
}

// Releases in reverse order of creation: the context, its window, then the subsystems.
Window::~Window() {
    if (!_impl) return;
    if (_impl->context) SDL_GL_DeleteContext(_impl->context);
    if (_impl->window) SDL_DestroyWindow(_impl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// In drawable pixels, not window points: an 800-point window on a 2x display gives 1600. Asked of
// SDL each time, so it follows resizes.
int Window::Width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_impl->window, &w, &h);
    return w;
}

int Window::Height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_impl->window, &w, &h);
    return h;
}

const char* Window::VideoDriver() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    // Callers can print the result without a null check.
    return driver ? driver : "none";
}

std::unique_ptr<IScreen> Window::CreateScreen() { return std::make_unique<WindowScreen>(*this); }

// The source captures this, so it must not be polled once the window is gone.
void Window::Attach() { Input::AddSource([this] { PumpEvents(); }); }

// Empties SDL's queue in one call. The sizes are read once before the loop, so all events of one
// pump are converted with the same scale.
void Window::PumpEvents() {
    int windowW = 1, windowH = 1;
    SDL_GetWindowSize(_impl->window, &windowW, &windowH);
    const float w = float(Width()), h = float(Height());
    // The lower bound of 1 prevents a division by zero if the window reports no size.
    const float sx = w / float(std::max(windowW, 1)), sy = h / float(std::max(windowH, 1));
    // Window points, y down, to drawable pixels, y up.
    auto pixel = [&](int x, int y) { return Vec2(x * sx, h - y * sy); };
    // Without an application, quit, pause and focus events are dropped, but input is still queued.
    const bool app = Application::Exists();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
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
                    case SDL_WINDOWEVENT_FOCUS_GAINED: Application::Current().SetFocused(true); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: Application::Current().SetFocused(false); break;
                    case SDL_WINDOWEVENT_MINIMIZED: Application::Current().SetPaused(true); break;
                    case SDL_WINDOWEVENT_RESTORED: Application::Current().SetPaused(false); break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                Key key = MapKey(e.key.keysym.sym, e.key.keysym.scancode);
                if (key == Key::None) break;
                // The repeat flag is not looked at, so holding a key queues further presses.
                Input::Enqueue(e.type == SDL_KEYDOWN ? InputEvent::KeyPressed(key) : InputEvent::KeyReleased(key));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;  // fingers arrive as touches
                // SDL numbers the buttons left, middle, right; here right is 1 and middle is 2.
                // Other buttons become -1 and are ignored.
                int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
                if (button < 0) break;
                Vec2 at = pixel(e.button.x, e.button.y);
                Input::Enqueue(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::MousePressed(button, at)
                                                             : InputEvent::MouseReleased(button, at));
                break;
            }
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                // The precise value keeps the fractions of a notch that smooth wheels and
                // touchpads send.
                float notches = e.wheel.preciseY;
                // With flipped scrolling SDL reports the opposite sign, so this restores the usual
                // direction.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                int x = 0, y = 0;
                // The position comes from the mouse state, in window points, and needs the same
                // conversion as the other mouse events.
                SDL_GetMouseState(&x, &y);
                Input::Enqueue(InputEvent::MouseWheel(pixel(x, y), notches));
                break;
            }
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                Input::Enqueue(InputEvent::MouseMoved(pixel(e.motion.x, e.motion.y)));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Finger positions are fractions of the window with y down, so they scale by the
                // drawable size directly. (0.25, 0.25) in 1600 x 1200 becomes (400, 900).
                Vec2 at(e.tfinger.x * w, (1 - e.tfinger.y) * h);
                int64_t finger = int64_t(e.tfinger.fingerId);
                Input::Enqueue(e.type == SDL_FINGERDOWN   ? InputEvent::FingerDown(finger, at)
                               : e.type == SDL_FINGERUP ? InputEvent::FingerUp(finger, at)
                                                        : InputEvent::FingerMoved(finger, at));
                break;
            }
            case SDL_TEXTINPUT: {
                // UTF-8 to code points for text fields.
                const unsigned char* s = reinterpret_cast<const unsigned char*>(e.text.text);
                // The lead byte gives the number of bytes to follow and holds the top bits. For
                // the bytes C3 A9, extra is 1, the mask 0x1F leaves 3, and (3 << 6) | 0x29 is
                // 0xE9. One event is queued for each code point.
                while (*s) {
                    uint32_t cp = *s;
                    int extra = cp < 0x80 ? 0 : (cp >> 5) == 6 ? 1 : (cp >> 4) == 14 ? 2 : (cp >> 3) == 30 ? 3 : 0;
                    if (extra) cp &= 0x3F >> extra;
                    ++s;
                    // Stops at the first byte that is not a continuation. The terminating zero is
                    // not one, so a cut-off sequence cannot run past the end of the text.
                    for (int k = 0; k < extra && (*s & 0xC0) == 0x80; ++k, ++s) cp = (cp << 6) | (*s & 0x3F);
                    InputEvent t;
                    t.type = InputEvent::Type::Text;
                    t.character = cp;
                    Input::Enqueue(t);
                }
                break;
            }
            default:
                break;
        }
    }
}

// With vsync on, the swap may wait for the display's next refresh.
void Window::Present() { SDL_GL_SwapWindow(_impl->window); }
