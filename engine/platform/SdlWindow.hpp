#pragma once
// The SDL handles behind a Window, for the platform's own sources (which include SDL anyway).
#include <SDL.h>

#include "engine/platform/Window.hpp"

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};
