#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Platform.hpp"

// The safe area a phone's cut-outs leave, as fractions of the screen, for trying layouts on
// the desktop; all zero is the whole window.
struct SafeAreaInsets {
    float top = 0, bottom = 0, left = 0, right = 0;
    // A notched phone in portrait: a camera cut-out at the top, the gesture bar at the bottom.
    static SafeAreaInsets Phone() { return {0.055f, 0.035f, 0, 0}; }
};

struct WindowOptions {
    std::string title = "Racer";
    int width = 540;  // portrait 9:16
    int height = 960;
    bool resizable = true;
    bool vsync = true;
    SafeAreaInsets safeArea;
    // When no real window opens, draw into SDL's offscreen driver instead (screenshots).
    bool allowOffscreen = false;
};

// What the process's environment says about displays.
struct VideoEnvironment {
    std::string videoDriver;  // SDL_VIDEODRIVER: SDL drivers by name, comma-separated
    bool x11 = false;         // DISPLAY is set
    bool wayland = false;     // WAYLAND_DISPLAY is set
    static VideoEnvironment FromProcess();
};

// The SDL video drivers a window tries, in order, or why it tries none. SDL's own fallback
// runs through its whole list and ends on the offscreen driver, so a display that fails for
// a moment would give a game nobody can see; the window asks for each driver by name instead.
struct VideoDriverPlan {
    std::vector<std::string> drivers;
    std::string refusal;
};
// SDL_VIDEODRIVER, when set, is taken as given (that is how tests ask for offscreen).
// Otherwise the desktop's displays (X11, then Wayland), then offscreen only if allowed.
VideoDriverPlan PlanVideoDrivers(const VideoEnvironment& environment, bool allowOffscreen);

// The game's window on the desktop (SDL2) with an OpenGL 3.3 core context that the renderer
// draws into and Present swaps. It is the screen of the platform (size in pixels, safe area and
// sleep); its events (keys, mouse, touches, focus, minimising, quitting) come out of PumpEvents.
class Window {
public:
    // Null with a reason when there is no display or no suitable GL; never a window on the
    // offscreen driver unless the options or SDL_VIDEODRIVER ask for it.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error = nullptr);
    ~Window();

    // Drawable size in pixels (larger than the window's size on high-DPI screens).
    int Width() const;
    int Height() const;
    const char* VideoDriver() const;
    // Shows what was drawn into the GL context.
    void Present();
    // A screen for PlatformServices that reads this window.
    std::unique_ptr<IScreen> CreateScreen();
    void SetSafeArea(const SafeAreaInsets& insets) { _safeArea = insets; }
    const SafeAreaInsets& GetSafeArea() const { return _safeArea; }

    // The SDL handles behind the window (engine/platform/SdlWindow.hpp), for the platform's
    // own sources.
    struct Impl;
    const Impl& Handles() const { return *_impl; }

private:
    Window() = default;
    // A window on one SDL video driver, or null with why.
    static std::unique_ptr<Window> OpenOn(const std::string& driver, const WindowOptions& options,
                                          std::string& why);
    std::unique_ptr<Impl> _impl;
    SafeAreaInsets _safeArea;
};
