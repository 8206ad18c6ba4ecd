// Frame time of the menu (its 3D level and a main-menu screen) at 540 x 960 on the software
// renderer, against a frame that only clears; and the time from process start to the first
// drawn frame, against starting a process that does nothing.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "base/Log.hpp"
#include "engine/anim/AnimComponents.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "engine/platform/Window.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/render/RenderComponents.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiComponents.hpp"
#include "game/GameComponents.hpp"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// One window and the application that runs on it. Start also sets up Input, Graphics and
// SceneManager through static calls, so it changes state of the whole process and not just these
// two members.
struct Client {
    std::unique_ptr<Window> window;
    std::unique_ptr<Application> app;

    bool Start() {
        // The final 0 keeps a value that is already in the environment, so a caller can still
        // choose another video driver. Both variables are set before the window opens, because
        // they steer how it and its GL context are created.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        Log::SetEcho(false);
        WindowOptions options;
        // With vsync on, a frame could wait for the display, and the times would show the refresh
        // interval instead of the work.
        options.vsync = false;
        window = Window::Open(options);
        if (!window) return false;
        PlatformServices services;
        services.screen = window->CreateScreen();
        app = std::make_unique<Application>(std::move(services));
        Input::Install();
        Input::Attach(*window);
        PointerEvents::ListenToInput();
        Graphics::Install(CreateGlRenderBackend(), window.get());
        // The builder adds nothing, so the clear-only benchmark measures a scene without content
        // of its own.
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        return true;
    }
    // The application goes before the window it was given a screen from. Both pointers may still
    // be null here, when Start failed to open a window.
    ~Client() {
        app.reset();
        window.reset();
    }
};

GameObject* Element(GameObject* parent, Vec2 at, Vec2 size) {
    GameObject* o = GameObject::Create("Element", parent);
    auto* rect = o->AddComponent<RectTransform>();
    rect->SetAnchoredPosition(at);
    rect->SetSizeDelta(size);
    return o;
}

// The main menu's weight: a header of counters, three buttons with labels and inline sprites,
// over the menu level seen from the main-menu camera.
void BuildMenu(Client& c) {
    auto* camera = GameObject::Create("Camera")->AddComponent<Camera>();
    camera->SetBackgroundColor({0.5692418f, 0.8695784f, 0.9811321f, 1});
    camera->SetFarClipPlane(100);
    camera->GetTransform().SetPosition({0, 0.7f, -5});
    SceneManager::Register(1, "scenes/Menu");
    auto load = SceneManager::LoadSceneAsync(1);
    // Frames are run until the load reports done, so the canvas below is built after the menu
    // scene has arrived and the load is not part of the measured frames.
    c.app->RunUntil([&] { return load.IsDone(); }, 1);
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    struct Item {
        Vec2 at, size;
        const char* sprite;
        const char* text;
    };
    for (const Item& i : {Item{{-380, 880}, {280, 90}, "panel", "1250 <sprite name=\"gem\">"},
                          Item{{-60, 880}, {280, 90}, "panel", "98000 <sprite name=\"coin\">"},
                          Item{{440, 880}, {100, 100}, "settings", ""},
                          Item{{-300, 740}, {420, 110}, "button", "+40 <sprite name=\"coin\">"},
                          Item{{-260, -560}, {440, 160}, "button", "Shop"},
                          Item{{260, -560}, {440, 160}, "button", "<sprite name=\"lock\"> Level 2"},
                          Item{{0, -760}, {800, 200}, "button", "Play (-5 <sprite name=\"gem\">)"}}) {
        GameObject* e = Element(canvas, i.at, i.size);
        e->AddComponent<Image>()->SetSprite(i.sprite);
        // An empty text, as on the settings item, gets no label object. Otherwise the label is a
        // child of the same size, with a font of 0.4 times the height: 160 high gives 64.
        if (*i.text) {
            auto* label = Element(e, {0, 0}, i.size)->AddComponent<Label>();
            label->SetText(i.text);
            label->SetFontSize(i.size.y * 0.4f);
        }
    }
}

// Sorts the caller's samples in place and publishes two of them as counters. With 120 samples the
// median is index 60 and p99 is index 118, the second largest; with 10 samples p99 is index 9, the
// maximum. Without samples no counter is set.
void Report(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Runs both frame benchmarks on a fresh Client, so the menu's content is the one difference
// between them.
void Frames(benchmark::State& state, bool menu) {
    Client client;
    if (!client.Start()) {
        state.SkipWithError("no offscreen GL window");
        return;
    }
    if (menu) BuildMenu(client);
    client.app->RunFrames(5);  // glyphs and meshes reach the GPU first
    std::vector<double> ms;
    for (auto _ : state) {
        // The span covers the frame and the pixel readback. The readback is in the clear-only time
        // as well, so it weighs on both sides of the ratio.
        auto start = Clock::now();
        client.app->RunFrame();
        // Reading a pixel waits for the software renderer to finish the frame.
        benchmark::DoNotOptimize(Graphics::Capture().width);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    Report(state, ms);
}

void BM_ClearOnlyFrame(benchmark::State& state) { Frames(state, false); }
void BM_MainMenuFrame(benchmark::State& state) { Frames(state, true); }
// The fixed iteration count becomes part of the benchmark's reported name, as in
// "BM_ClearOnlyFrame/iterations:60". RatioReporter looks medians up by that full name, so a new
// count here must be repeated in Finalize.
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_MainMenuFrame)->Unit(benchmark::kMillisecond)->Iterations(120);

// Path this program was started with. main fills it before any benchmark runs, and the startup
// benchmarks use it to launch the same program again.
std::string self;

// Starts args[0] with args as its argument list and waits for it to end. The result runs from just
// before the spawn to the child's exit, so its teardown counts too. It is -1 if the spawn fails, a
// signal ends the child or its exit code is not 0.
double SpawnMs(std::vector<std::string> args) {
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn. The null pointer added afterwards marks the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Startup(benchmark::State& state, std::vector<std::string> args) {
    std::vector<double> ms;
    for (auto _ : state) {
        double t = SpawnMs(args);
        // One failed child ends the benchmark before Report, so it leaves no median and
        // RatioReporter prints no ratio from it.
        if (t < 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        ms.push_back(t);
    }
    Report(state, ms);
}
void BM_ProcessStartOnly(benchmark::State& state) { Startup(state, {self, "--exit-at-once"}); }
void BM_ProcessStartToFirstMenuFrame(benchmark::State& state) {
    Startup(state, {self, "--first-menu-frame"});
}
BENCHMARK(BM_ProcessStartOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProcessStartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Prints each measured pair as a ratio, so the numbers read the same on any machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual console lines, then keeps the median of each run that has one for Finalize.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            auto median = r.counters.find("median_ms");
            if (median == r.counters.end()) continue;
            _medians[name] = median->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Prints nothing unless both medians were collected, as when a filter leaves one benchmark
        // out, and does not divide by a zero base. Medians of 3 ms and 2 ms print as 1.50 x.
        auto ratio = [&](const char* what, const char* of, const char* base) {
            auto a = _medians.find(of), b = _medians.find(base);
            if (a != _medians.end() && b != _medians.end() && b->second > 0)
                std::printf("%s: %.2f x (%s median %.2f ms, %s median %.2f ms)\n", what,
                            a->second / b->second, of, a->second, base, b->second);
        };
        ratio("main menu frame / clear-only frame", "BM_MainMenuFrame/iterations:120",
              "BM_ClearOnlyFrame/iterations:60");
        ratio("start to first menu frame / bare process start",
              "BM_ProcessStartToFirstMenuFrame/iterations:10", "BM_ProcessStartOnly/iterations:10");
    }

private:
    std::map<std::string, double> _medians;
};
}  // namespace

int main(int argc, char** argv) {
    self = argv[0];
    // The menu scene names the renderer's components and the game's.
    RegisterUiComponents(ComponentRegistry::Global());
    RegisterRenderComponents(ComponentRegistry::Global());
    RegisterAnimComponents(ComponentRegistry::Global());
    RegisterGameComponents(ComponentRegistry::Global());
    // The two child modes return before the benchmark library is initialized. This one comes after
    // the component registration, so the baseline includes that cost and the ratio's other side
    // adds the window, the menu and a frame.
    if (argc > 1 && std::strcmp(argv[1], "--exit-at-once") == 0) return 0;
    if (argc > 1 && std::strcmp(argv[1], "--first-menu-frame") == 0) {
        Client client;
        if (!client.Start()) return 1;
        BuildMenu(client);
        client.app->RunFrame();
        // The capture makes the renderer finish the frame before the process exits. An empty
        // picture gives exit code 1, which SpawnMs turns into a failure.
        return Graphics::Capture().width > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
