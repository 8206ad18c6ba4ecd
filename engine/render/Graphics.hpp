#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/render/Bitmap.hpp"
#include "engine/render/RenderBackend.hpp"

class Window;

// The render stage of the running application: each frame it builds the main camera's view
// and the UI mesh, hands them to the backend and shows the result in the window.
class Graphics {
public:
    // The window may be null (a backend drawing offscreen, or the null backend).
    static void Install(std::unique_ptr<IRenderBackend> backend, Window* window = nullptr);
    static bool Installed();
    static IRenderBackend* Backend();
    // Writes the next drawn frame to a PNG file.
    static void RequestScreenshot(std::filesystem::path file);
    // The pixels of the last drawn frame, rows from the top (empty for the null backend).
    static Bitmap Capture();
    static FrameStats LastFrame();
    // Frames the backend has drawn since Install.
    static int64_t FramesDrawn();
    // Draws over each drawn frame, after the UI and before the screenshot and the swap (the
    // debug tools); the null backend never calls it. Returns an id for RemoveOverlay.
    static int AddOverlay(std::function<void(int width, int height)> draw);
    static void RemoveOverlay(int id);
};
