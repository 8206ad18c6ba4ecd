/*
 * Draws the application's frames from a hook in its render stage. A frame goes in a fixed order:
 * scene and UI through the back end, then overlays, then a requested screenshot, then the swap.
 * The hook holds the only lasting strong reference to the state. The static functions lock a weak
 * one, and without an installed state they return null, zero or an empty value, or do nothing.
 */
#include "engine/render/Graphics.hpp"

#include <vector>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/platform/Window.hpp"
#include "engine/render/SceneView.hpp"
#include "engine/render/UiAtlas.hpp"
#include "engine/render/UiPass.hpp"

namespace {
struct State {
    std::unique_ptr<IRenderBackend> backend;
    Window* window = nullptr;
    UiAtlas atlas;
    UiMesh ui;
    std::filesystem::path screenshot;
    int64_t frames = 0;
    std::vector<std::pair<int, std::function<void(int, int)>>> overlays;
    int nextOverlay = 1;
};
// Owned by the application's render hook, so it goes with the application that installed it.
std::weak_ptr<State> current;

void Draw(State& s) {
    int width = s.window ? s.window->Width() : Platform::Screen().Width();
    int height = s.window ? s.window->Height() : Platform::Screen().Height();
    // The back end is still called with an empty scene, but the frame is not counted, overlays do
    // not run and a requested screenshot keeps waiting. The size check also keeps a zero height
    // out of the division below.
    if (!s.backend->Draws() || width <= 0 || height <= 0) {
        s.backend->Render(SceneView{}, s.ui, s.atlas, width, height);
        return;
    }
    SceneView scene = BuildSceneView(float(width) / float(height));
    BuildUiMesh(s.atlas, s.ui);
    s.backend->Render(scene, s.ui, s.atlas, width, height);
    // A copy: an overlay may add or remove overlays while it draws.
    auto overlays = s.overlays;
    for (auto& [id, draw] : overlays) draw(width, height);
    ++s.frames;
    // Taken after the overlays so that they appear in the image, and before Present because a swap
    // leaves the back buffer's contents undefined.
    if (!s.screenshot.empty()) {
        std::string error;
        if (s.backend->ReadPixels().WritePng(s.screenshot, &error))
            Log::Info("screenshot: {}", s.screenshot.string());
        else
            Log::Error("screenshot: {}", error);
        // Cleared after a failed write too, so one request makes one attempt and one log line.
        s.screenshot.clear();
    }
    if (s.window) s.window->Present();
}
}  // namespace

// Needs a current application to hook into. A null back end is replaced by NullRenderBackend, so
// Draw can use the pointer unchecked.
void Graphics::Install(std::unique_ptr<IRenderBackend> backend, Window* window) {
    auto state = std::make_shared<State>();
    state->backend = backend ? std::move(backend) : std::make_unique<NullRenderBackend>();
    state->window = window;
    current = state;
    Application::Current().AddHook(FrameStage::Render, [state] { Draw(*state); });
}

bool Graphics::Installed() { return !current.expired(); }

IRenderBackend* Graphics::Backend() {
    auto s = current.lock();
    return s ? s->backend.get() : nullptr;
}

void Graphics::RequestScreenshot(std::filesystem::path file) {
    // One path is kept, so a second request before the next drawn frame replaces the first.
    if (auto s = current.lock()) s->screenshot = std::move(file);
}

Bitmap Graphics::Capture() {
    auto s = current.lock();
    return s ? s->backend->ReadPixels() : Bitmap{};
}

FrameStats Graphics::LastFrame() {
    auto s = current.lock();
    return s ? s->backend->LastFrame() : FrameStats{};
}

int Graphics::AddOverlay(std::function<void(int, int)> draw) {
    auto s = current.lock();
    if (!s) return 0;
    s->overlays.emplace_back(s->nextOverlay, std::move(draw));
    // The id just stored is returned and the counter then moves on: the first overlay gets 1, the
    // next 2, and removing one does not free its number.
    return s->nextOverlay++;
}

void Graphics::RemoveOverlay(int id) {
    // An id that matches no overlay, 0 included, removes nothing.
    if (auto s = current.lock()) std::erase_if(s->overlays, [id](const auto& o) { return o.first == id; });
}

int64_t Graphics::FramesDrawn() {
    auto s = current.lock();
    return s ? s->frames : 0;
}
