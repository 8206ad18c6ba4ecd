// The game client: the engine, the game and, unless told otherwise, the bundled server.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Application.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Time.hpp"
#include "engine/input/Input.hpp"
#include "engine/render/Font.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/render/Window.hpp"

namespace {
struct Options {
    bool headless = false;
    long long frames = 0;
    std::string dataDir;
    std::string assets;
    std::string screenshot;
    std::string renderer = "gl";
    std::string fonts;
    bool phoneCutouts = false;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                Log::Error("{} needs a value", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames") {
            const char* v = value("--frames");
            if (!v) return false;
            char* end = nullptr;
            o.frames = std::strtoll(v, &end, 10);
            if (*end || o.frames < 0) {
                Log::Error("--frames takes a whole number");
                return false;
            }
        } else if (a == "--data-dir") {
            const char* v = value("--data-dir");
            if (!v) return false;
            o.dataDir = v;
        } else if (a == "--assets") {
            const char* v = value("--assets");
            if (!v) return false;
            o.assets = v;
        } else if (a == "--screenshot") {
            const char* v = value("--screenshot");
            if (!v) return false;
            o.screenshot = v;
        } else if (a == "--renderer") {
            const char* v = value("--renderer");
            if (!v) return false;
            o.renderer = v;
            if (o.renderer != "gl" && o.renderer != "null") {
                Log::Error("--renderer takes gl or null");
                return false;
            }
        } else if (a == "--fonts") {
            const char* v = value("--fonts");
            if (!v) return false;
            o.fonts = v;
        } else if (a == "--phone-cutouts") {
            o.phoneCutouts = true;
        } else if (a == "--help") {
            std::printf(
                "racer [--headless] [--frames N] [--data-dir DIR] [--assets DIR]\n"
                "      [--screenshot FILE.png] [--renderer gl|null] [--fonts DIR] [--phone-cutouts]\n");
            std::exit(0);
        } else {
            Log::Error("unknown option {}", a);
            return false;
        }
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) return 2;
    if (!options.assets.empty()) Assets::SetRoot(options.assets);
    if (!options.fonts.empty()) Fonts::SetFolder(options.fonts);
    if (!options.screenshot.empty() && options.headless) {
        Log::Error("--screenshot needs the window; leave out --headless");
        return 2;
    }
    // A screenshot is of the last of N frames; without --frames it is the 120th (two seconds).
    if (!options.screenshot.empty() && options.frames == 0) options.frames = 120;
    std::filesystem::path dataDir =
        options.dataDir.empty() ? PlatformServices::DefaultDataFolder() : std::filesystem::path(options.dataDir);

    // The window comes first: it is the platform's screen and must outlive the application.
    std::unique_ptr<Window> window;
    if (!options.headless) {
        WindowOptions windowOptions;
        if (options.phoneCutouts) windowOptions.safeArea = SafeAreaInsets::Phone();
        std::string error;
        window = Window::Open(windowOptions, &error);
        if (!window && !options.screenshot.empty() && !std::getenv("SDL_VIDEODRIVER")) {
            // No display: a screenshot can still be drawn offscreen on the software renderer.
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            window = Window::Open(windowOptions, &error);
        }
        if (!window) {
            Log::Error("racer: {}", error);
            return 1;
        }
    }

    SteadyClock clock;
    ApplicationOptions appOptions;
    appOptions.clock = &clock;
    PlatformServices services =
        options.headless ? PlatformServices::Headless(dataDir) : PlatformServices::Desktop(dataDir);
    if (window) services.screen = window->CreateScreen();
    Application app(std::move(services), appOptions);
    Input::Install();
    if (window) {
        window->Attach();
        std::unique_ptr<IRenderBackend> backend;
        if (options.renderer == "gl") {
            std::string error;
            backend = CreateGlRenderBackend(&error);
            if (!backend) {
                Log::Error("racer: {}", error);
                return 1;
            }
        }
        Graphics::Install(std::move(backend), window.get());
    } else {
        Graphics::Install(nullptr);
    }
    if (!options.screenshot.empty()) {
        const long long last = options.frames;
        const std::string file = options.screenshot;
        app.AddHook(FrameStage::PlatformEvents, [last, file] {
            if (Time::FrameCount() == last) Graphics::RequestScreenshot(file);
        });
    }
    SceneManager::Register(0, "scenes/Root");
    SceneManager::Register(1, "scenes/Menu");
    if (!SceneManager::LoadScene(0)) return 1;
    Log::Info("racer {} started{}", RACER_VERSION, options.headless ? " (headless)" : "");
    app.Run(options.frames);
    Log::Info("racer: ran {} frames", Time::FrameCount());
    if (!options.screenshot.empty() && !std::filesystem::exists(options.screenshot)) return 1;
    return 0;
}
