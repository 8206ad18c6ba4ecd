/*
 * Tracks in one flag whether ImGui's SDL2 back end is attached, so a second Init succeeds without
 * attaching again, and Shutdown, NewFrame and Takes have no effect until it is.
 */
#include "engine/platform/ImGuiPlatform.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "engine/platform/SdlWindow.hpp"

namespace imgui_platform {
namespace {
bool running = false;
}

bool Init(const Window& window) {
    if (running) return true;
    running = ImGui_ImplSDL2_InitForOpenGL(window.Handles().window, window.Handles().context);
    return running;
}

void Shutdown() {
    if (!running) return;
    ImGui_ImplSDL2_Shutdown();
    running = false;
}

void NewFrame() {
    if (running) ImGui_ImplSDL2_NewFrame();
}

bool Takes(const SDL_Event& event) {
    if (!running || !ImGui::GetCurrentContext()) return false;
    // ImGui gets the event before the choice below, so it also learns of the releases that go on
    // to the game. The Want flags hold what ImGui's last NewFrame decided.
    ImGui_ImplSDL2_ProcessEvent(&event);
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
        case SDL_KEYDOWN:
            return io.WantCaptureKeyboard && event.key.keysym.sym != SDLK_BACKQUOTE;
        case SDL_TEXTINPUT:
            return io.WantCaptureKeyboard;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:
            return io.WantCaptureMouse;
        default:
            return false;
    }
}

}  // namespace imgui_platform
