#pragma once

class Window;
union SDL_Event;

// Dear ImGui's SDL2 back end on the game's window, for the debug tools drawn over the game
// (engine/render/DebugGui makes the ImGui context and draws it). While it runs, the event pump
// hands it every event it reads, and what ImGui takes (typing into its text field, a press on
// one of its windows) does not reach the game's input as well.
namespace imgui_platform {

// On the current ImGui context; false when the back end cannot start on this window.
bool Init(const Window& window);
void Shutdown();
// Before each ImGui frame: the window's size, the mouse and the keys.
void NewFrame();

// The event pump's: gives the event to ImGui and says whether ImGui keeps it to itself. Key
// releases, pointer moves and releases, touches and the backquote key always go on to the game
// too, so nothing stays held and the console's own key still reaches the console.
bool Takes(const SDL_Event& event);

}  // namespace imgui_platform
