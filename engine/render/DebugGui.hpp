#pragma once
#include <functional>

class Window;

// Dear ImGui over the game's frame, for debug tools: its SDL2 back end reads the window's
// events and its OpenGL 3 back end draws each frame after the UI, so the tools sit over every
// screen and reach screenshots. Without it (headless, the null renderer) panels never run.
class DebugGui {
public:
    // In the window's GL context, for the running application (after Graphics::Install); false
    // when ImGui cannot start there.
    static bool Install(Window& window);
    static bool Installed();
    // Runs inside each drawn ImGui frame, in the order added; an id for RemovePanel (0 when
    // nothing is installed).
    static int AddPanel(std::function<void()> draw);
    static void RemovePanel(int id);
    // The pixel size of the font the panels write with.
    static constexpr float FontSize = 36;
};
