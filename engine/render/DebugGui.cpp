/*
 * Runs one ImGui context as an overlay on the rendered frame. Install builds the context, its font
 * and both back ends, then hands the shared state to a Graphics overlay, whose callback owns it.
 * Each time the overlay is drawn, one ImGui frame runs the panels and is rendered. The panel
 * functions reach the state through a weak pointer, so they quietly do nothing once the overlay is
 * gone.
 */
#include "engine/render/DebugGui.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "base/Log.hpp"
#include "engine/platform/ImGuiPlatform.hpp"
#include "engine/render/Font.hpp"
#include "engine/render/Graphics.hpp"

namespace {
struct State {
    ImGuiContext* context = nullptr;
    int overlay = 0;
    std::vector<std::pair<int, std::function<void()>>> panels;
    int nextPanel = 1;

    // Needs the window's GL context to be alive still, as the OpenGL back end frees its GL objects
    // here. Both back ends keep their data in the current ImGui context, so it is selected first
    // and destroyed last.
    ~State() {
        if (!context) return;
        ImGui::SetCurrentContext(context);
        ImGui_ImplOpenGL3_Shutdown();
        imgui_platform::Shutdown();
        ImGui::DestroyContext(context);
    }

    void Draw() {
        ImGui::SetCurrentContext(context);
        // Both back ends go before ImGui::NewFrame, which uses the window size and input they
        // supply.
        ImGui_ImplOpenGL3_NewFrame();
        imgui_platform::NewFrame();
        ImGui::NewFrame();
        // A copy: a panel may add or remove panels while it draws.
        auto panels = this->panels;
        for (auto& [id, draw] : panels) draw();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
};
// Owned by the render stage's overlay, so it goes with the application that installed it.
std::weak_ptr<State> current;

void LoadFont(ImGuiIO& io) {
    for (const std::filesystem::path& folder : Fonts::SearchFolders()) {
        const std::filesystem::path file = folder / "DejaVuSans.ttf";
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        // A file that exists but does not load as a font leaves the search going in the next
        // folder.
        if (io.Fonts->AddFontFromFileTTF(file.string().c_str(), DebugGui::FontSize)) return;
    }
    // ImGui's own small font still shows the tools.
    ImFontConfig config;
    config.SizePixels = DebugGui::FontSize;
    io.Fonts->AddFontDefault(&config);
}
}  // namespace

bool DebugGui::Install(Window& window) {
    if (!Graphics::Installed()) return false;
    // One ImGui context per application: the SDL back end serves one.
    if (Installed()) return true;
    auto state = std::make_shared<State>();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    state->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(state->context);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of ImGui's is written beside the game.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    LoadFont(io);
    // The OpenGL back end is tried only once the SDL one has started. If the SDL one failed, the
    // Shutdown below has no effect.
    if (!imgui_platform::Init(window) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
        Log::Error("debug gui: Dear ImGui did not start on this window");
        imgui_platform::Shutdown();
        ImGui::DestroyContext(state->context);
        // Null tells ~State that the context is already gone, so it is not destroyed twice.
        state->context = nullptr;
        ImGui::SetCurrentContext(previous);
        return false;
    }
    state->overlay = Graphics::AddOverlay([state](int, int) { state->Draw(); });
    current = state;
    return true;
}

bool DebugGui::Installed() { return !current.expired(); }

int DebugGui::AddPanel(std::function<void()> draw) {
    auto s = current.lock();
    if (!s) return 0;
    s->panels.emplace_back(s->nextPanel, std::move(draw));
    // Ids start at 1 and are not reused, which keeps 0 free to mean that nothing is installed.
    return s->nextPanel++;
}

void DebugGui::RemovePanel(int id) {
    if (auto s = current.lock()) std::erase_if(s->panels, [id](const auto& p) { return p.first == id; });
}
