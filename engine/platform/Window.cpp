/*
 * Turns the environment into a list of SDL video drivers, then tries them one at a time until a
 * window with an OpenGL context opens. Each attempt starts SDL video for a single driver, and a
 * failed attempt undoes its own start before the next begins, since the driver can only change
 * while video is down. The reasons for failed attempts are gathered into one message. An open
 * window also backs an IScreen that computes its answers from the window's present size and safe
 * area.
 */
#include "engine/platform/Window.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Log.hpp"
#include "engine/platform/SdlWindow.hpp"

namespace {
// Keeps only a reference, so the window must outlive the screen. Sizes are asked for on each call,
// which lets a resize show at once.
class WindowScreen final : public IScreen {
public:
    explicit WindowScreen(Window& window) : _window(window) {}
    int Width() const override { return _window.Width(); }
    int Height() const override { return _window.Height(); }
    Rect SafeArea() const override {
        const SafeAreaInsets& s = _window.GetSafeArea();
        float w = float(Width()), h = float(Height());
        // Each inset is rounded to whole pixels before the subtraction, so the edges fall on pixel
        // borders. SafeAreaInsets::Phone() on 540 x 960 gives top 52.8 -> 53 and bottom 33.6 ->
        // 34, so the rect is {0, 34, 540, 873}. Insets that add up to more than the window give a
        // size of 0, not a negative one.
        float left = std::round(s.left * w), right = std::round(s.right * w);
        float top = std::round(s.top * h), bottom = std::round(s.bottom * h);
        return {left, bottom, std::max(0.0f, w - left - right), std::max(0.0f, h - top - bottom)};
    }
    // The window stands for a phone 360 points wide, the common width, so what is sized in
    // points (a banner) takes the share of the screen it takes on a phone.
    float Dpi() const override { return float(std::max(Width(), 1)) / 360.0f * 160.0f; }
    int SleepTimeout() const override { return _sleepTimeout; }
    void SetSleepTimeout(int timeout) override {
        _sleepTimeout = timeout;
        // "Never sleep" keeps the display awake while the game runs; anything else leaves the
        // system's own setting in charge.
        if (timeout == -1)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }

private:
    Window& _window;
    int _sleepTimeout = -2;
};
}  // namespace

VideoEnvironment VideoEnvironment::FromProcess() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable set to the empty string counts as unset.
        return value && *value;
    };
    VideoEnvironment environment;
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) environment.videoDriver = driver;
    environment.x11 = set("DISPLAY");
    environment.wayland = set("WAYLAND_DISPLAY");
    return environment;
}

VideoDriverPlan PlanVideoDrivers(const VideoEnvironment& environment, bool allowOffscreen) {
    VideoDriverPlan plan;
    if (!environment.videoDriver.empty()) {
        // Splits at the commas and skips empty names: "x11,,offscreen" moves start through 0, 4, 5
        // and 15 and yields x11 and offscreen. The loop condition is <= because a trailing comma
        // leaves start equal to the size, where substr still returns an empty string.
        size_t start = 0;
        while (start <= environment.videoDriver.size()) {
            size_t comma = environment.videoDriver.find(',', start);
            if (comma == std::string::npos) comma = environment.videoDriver.size();
            std::string name = environment.videoDriver.substr(start, comma - start);
            if (!name.empty()) plan.drivers.push_back(std::move(name));
            start = comma + 1;
        }
        if (plan.drivers.empty()) plan.refusal = "SDL_VIDEODRIVER names no video driver";
        // Returns even when no name was found, so a value such as "," is refused and does not fall
        // through to the desktop's displays.
        return plan;
    }
    if (environment.x11) plan.drivers.push_back("x11");
    if (environment.wayland) plan.drivers.push_back("wayland");
    if (allowOffscreen) plan.drivers.push_back("offscreen");
    if (plan.drivers.empty())
        plan.refusal = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)";
    return plan;
}

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<Window> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    const VideoDriverPlan plan = PlanVideoDrivers(VideoEnvironment::FromProcess(), options.allowOffscreen);
    if (plan.drivers.empty()) return fail(plan.refusal);
    std::string failures;
    // The first driver that opens wins. Earlier failures then only become a warning; if none
    // opens, they are joined as "x11: reason; wayland: reason" in the error.
    for (const std::string& driver : plan.drivers) {
        std::string why;
        if (std::unique_ptr<Window> window = OpenOn(driver, options, why)) {
            if (!failures.empty()) Log::Warning("window: {}; opened on {} instead", failures, driver);
            return window;
        }
        failures += (failures.empty() ? "" : "; ") + driver + ": " + why;
    }
    return fail("no window could open (" + failures + ")");
}

std::unique_ptr<Window> Window::OpenOn(const std::string& driver, const WindowOptions& options,
                                       std::string& why) {
    // With both hints off, SDL does not turn a touch into mouse events or a mouse press into a
    // touch, so one action is not reported twice. SDL reads the driver hint when video starts, so
    // it has to be set before SDL_InitSubSystem.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Over SDL_VIDEODRIVER too: with exactly one driver named, SDL cannot fall back to another.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    // Made right after SDL started, so that every early return below runs the destructor, which
    // balances the SDL_InitSubSystem call. The failure above returns before a Window exists,
    // because there is nothing to balance.
    std::unique_ptr<Window> window(new Window());
    window->_impl = std::make_unique<Impl>();
    window->_safeArea = options.safeArea;
    // Video that another window started keeps the driver it has.
    const char* current = SDL_GetCurrentVideoDriver();
    // SDL counts its subsystem starts: when video is already up, the call above succeeds without
    // looking at the driver hint, so the driver in use has to be compared by name.
    if (!current || SDL_strcasecmp(current, driver.c_str()) != 0) {
        why = std::string("video already runs on ") + (current ? current : "no driver");
        return nullptr;
    }
    // SDL applies these attributes when it creates the window and the context, so they must come
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    window->_impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                             SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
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
    // The swap interval applies to the current context, so this follows SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    Log::Info("window: {} x {} pixels on {}", window->Width(), window->Height(), window->VideoDriver());
    return window;
}

// Also cleans up a half-opened window, so either handle may be null. The context goes before the
// window it was made for, and SDL's subsystems are released last.
Window::~Window() {
    if (!_impl) return;
    if (_impl->context) SDL_GL_DeleteContext(_impl->context);
    if (_impl->window) SDL_DestroyWindow(_impl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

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
    return driver ? driver : "none";
}

std::unique_ptr<IScreen> Window::CreateScreen() { return std::make_unique<WindowScreen>(*this); }

void Window::Present() { SDL_GL_SwapWindow(_impl->window); }
