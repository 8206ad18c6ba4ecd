#pragma once
// The one real window of a test program.
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/Application.hpp"
#include "engine/input/Input.hpp"
#include "engine/platform/Window.hpp"

// One real window on SDL's offscreen driver with Mesa's software GL (no GPU or display
// needed), kept for the whole test program: the GL driver stays loaded until exit.
inline Window* SharedWindow(std::string& error) {
    static Window* window = [&]() -> Window* {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        return Window::Open({}, &error).release();
    }();
    return window;
}

// An application whose screen is the window and whose input reads the window's events.
inline std::unique_ptr<Application> StartWindowApplication(Window& window) {
    PlatformServices services;
    services.screen = window.CreateScreen();
    auto app = std::make_unique<Application>(std::move(services));
    Input::Install();
    Input::Attach(window);
    return app;
}
