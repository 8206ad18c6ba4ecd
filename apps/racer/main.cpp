// The game client: the engine, the game and, unless told otherwise, the bundled server.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Application.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"

namespace {
struct Options {
    bool headless = false;
    long long frames = 0;
    std::string dataDir;
    std::string assets;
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
        } else if (a == "--help") {
            std::printf("racer [--headless] [--frames N] [--data-dir DIR] [--assets DIR]\n");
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
    std::filesystem::path dataDir =
        options.dataDir.empty() ? PlatformServices::DefaultDataFolder() : std::filesystem::path(options.dataDir);

    SteadyClock clock;
    ApplicationOptions appOptions;
    appOptions.clock = &clock;
    PlatformServices services =
        options.headless ? PlatformServices::Headless(dataDir) : PlatformServices::Desktop(dataDir);
    Application app(std::move(services), appOptions);
    SceneManager::Register(0, "scenes/Root");
    if (!SceneManager::LoadScene(0)) return 1;
    Log::Info("racer {} started{}", RACER_VERSION, options.headless ? " (headless)" : "");
    app.Run(options.frames);
    Log::Info("racer: ran {} frames", Time::FrameCount());
    return 0;
}
