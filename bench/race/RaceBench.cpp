// The shipped client's race against the bundled server in-process on loopback, in virtual time:
// a human runner held down by a scripted press and three bots on a fixed map (the player's own,
// stored before playing). Headless, round 1 from the start to its end as fast as the frames of
// 1/60 s go: simulated seconds and network ticks per wall second. Drawn at 540 x 960 on the
// software renderer, the camera framing the whole course with its four runners: frame time,
// against a frame that only clears. And the whole match headless, from the start to the result
// screen: wall time per match.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/anim/AnimComponents.hpp"
#include "engine/audio/AudioComponents.hpp"
#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"
#include "engine/input/Input.hpp"
#include "engine/json/Types.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/physics/PhysicsComponents.hpp"
#include "engine/platform/Window.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/render/RenderComponents.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/UiComponents.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/GameComponents.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/MatchController.hpp"
#include "game/race/Bot.hpp"
#include "game/race/CameraFollow.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/Player.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "protocol/Requests.hpp"
#include "protocol/Response.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/ServerClock.hpp"

namespace {
using WallClock = std::chrono::steady_clock;

// The map every race here runs: the player's own, stored before playing, so the server picks it.
// A new player owns obstacles 2 and 3 twice and 4 once.
const std::vector<int32_t> FixedMap = {3, 2, 4, 3, 2};
constexpr float FrameSeconds = 1.0f / 60;

double Seconds(WallClock::duration d) { return std::chrono::duration<double>(d).count(); }

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "race-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// The client with its root scene as shipped, null audio, and the bundled server on the client's
// own I/O context on a manual clock that follows the application's, so the server's gathering,
// preparation and rounds pass in virtual time. Drawn: an offscreen window on the software
// renderer; else headless, as `racer --headless` runs.
class RaceClient {
public:
    explicit RaceClient(bool drawn) {
        Log::SetEcho(false);
        _logListener = Log::Subscribe([this](LogType, const std::string& line) {
            _lastLines.push_back(line);
            if (_lastLines.size() > 8) _lastLines.pop_front();
        });
        _savedSettings = NakamaHub::Settings();
        AudioOutput::Get().Install(std::make_unique<NullAudioBackend>());
        if (drawn) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
            WindowOptions options;
            options.vsync = false;
            _window = Window::Open(options);
            if (!_window) {
                _error = "no offscreen GL window";
                return;
            }
        }
        PlatformServices services = PlatformServices::Headless(_data.path / "client");
        services.version = "1.0.0";
        if (_window) services.screen = _window->CreateScreen();
        _app = std::make_unique<Application>(std::move(services));

        const int64_t start = static_cast<int64_t>(std::time(nullptr)) * 1000;
        _clock = std::make_unique<ManualServerClock>(start);
        const double since = Time::UnscaledTime();
        _app->AddHook(FrameStage::PlatformEvents, [this, start, since] {
            const int64_t now = start + std::llround((Time::UnscaledTime() - since) * 1000);
            if (now > _clock->NowMillis()) _clock->Advance(now - _clock->NowMillis());
        });
        ServerHostSettings settings;
        settings.nakama.host = "127.0.0.1";
        settings.nakama.port = 0;
        settings.nakama.serverKey = "race-bench-key";
        settings.nakama.dataDir = _data.path / "server";
        _server = std::make_unique<ServerHost>(_app->IoContext(), _clock.get());
        auto port = _server->Start(settings, _error);
        if (!port) return;
        ClientSettings& client = NakamaHub::Settings();
        client.scheme = "http";
        client.host = "127.0.0.1";
        client.port = *port;
        client.relayPort = _server->RelayPort();
        client.serverKey = settings.nakama.serverKey;

        Input::Install();
        PointerEvents::ListenToInput();
        if (_window) {
            Input::Attach(*_window);
            Graphics::Install(CreateGlRenderBackend(), _window.get());
        } else {
            Graphics::Install(nullptr);
        }
        EventManager::Subscribe("match:end", _roundEnds);
        SceneManager::Register(0, "scenes/Root");
        SceneManager::Register(1, "scenes/Menu");
        SceneManager::Register(2, "scenes/Race");
        SceneManager::Register(3, "scenes/Editor");
        if (!SceneManager::LoadScene(0)) Fail("the root scene did not load");
    }

    ~RaceClient() {
        EventManager::Unsubscribe("match:end", _roundEnds);
        _server.reset();
        _app.reset();
        _clock.reset();
        _window.reset();
        AudioOutput::Get().Install(nullptr);
        NakamaHub::Settings() = _savedSettings;
        Log::Unsubscribe(_logListener);
        Log::SetEcho(true);
    }

    // Why the client cannot go on (with the last log lines); empty while it can.
    const std::string& Error() const { return _error; }
    Application& App() { return *_app; }
    GameStateController& Race() { return *GameStateController::Instance; }
    net::NetworkRunner& Session() { return *MatchController::Instance->Runner(); }
    // The rounds whose end ("match:end") has arrived.
    const std::vector<int>& RoundsEnded() const { return _rounds; }
    // The player's rank at the last round's end.
    int PlayerRank() const { return _playerRank; }

    // Plays the start-up, stores the fixed map as the player's, presses play and waits through
    // the matchmaking and the countdown: the race runs, on the fixed map, and the player holds
    // the screen from then on. False (with the reason in Error) when any step fails.
    bool PlayToTheStart() {
        if (!_error.empty()) return false;
        if (!_app->RunUntil([] { return GameManager::Instance && GameManager::Instance->StartUpFinished(); },
                            30))
            return Fail("the start-up never finished");
        UI& ui = *UI::Instance;
        ui.GetForm<LoadingScreen>(FormId::Loading)->OnStart();
        if (!_app->RunUntil([&] { return ui.IsFormOpen(FormId::Main) && !ui.IsFormOpen(FormId::Loading); },
                            5))
            return Fail("the main menu never opened");

        UpdateGameMapRequest request;
        request.Obstacles = json::MakeList<int32_t>(FixedMap);
        Task<CallResult<UpdateGameMapResponse>> store = MetaHub::UpdateGameMap(request);
        store.Start();
        if (!_app->RunUntil([&] { return store.IsDone(); }, 10))
            return Fail("upsert_game_map never answered");
        CallResult<UpdateGameMapResponse> stored = store.Result();
        if (!stored || stored->StatusCode != ResponseCode::Ok) return Fail("upsert_game_map refused the map");

        _app->RunFor(0.6);  // the menu's fade-in, so that play takes the press
        if (UiQuery::Click(ui.FindForm(FormId::Main)->GetGameObject(), "Group/SafeArea/Play") !=
            ClickResult::Clicked)
            return Fail("play could not be pressed");
        MatchController& match = *MatchController::Instance;
        if (!_app->RunUntil(
                [&] {
                    return GameStateController::Instance &&
                           match.State() == MatchController::MatchState::Round1;
                },
                120))
            return Fail("the server never started round 1");
        const MatchStartMessage* data = match.MatchData().get();
        if (!data || !data->Map || !data->Map->Obstacles ||
            std::vector<int32_t>(data->Map->Obstacles->begin(), data->Map->Obstacles->end()) != FixedMap)
            return Fail("the server did not race the player's stored map");
        if (!_app->RunUntil([&] { return Race().IsRunning(); }, 5)) return Fail("the countdown never ended");
        Input::Enqueue(InputEvent::MousePressed(0, PressedAt));
        return true;
    }

    // The race's runners on this client, human and bot.
    std::vector<Transform*> Runners() const {
        std::vector<Transform*> runners;
        for (Scene* scene : SceneManager::LoadedScenes())
            for (const auto& root : scene->Roots()) {
                for (Player* player : root->GetComponentsInChildren<Player>())
                    runners.push_back(&player->GetTransform());
                for (Bot* bot : root->GetComponentsInChildren<Bot>()) runners.push_back(&bot->GetTransform());
            }
        return runners;
    }

    bool Fail(const std::string& why) {
        _error = why;
        for (const std::string& line : _lastLines) _error += "\n  log: " + line;
        return false;
    }

private:
    static constexpr Vec2 PressedAt{270, 480};

    TempFolder _data;
    ClientSettings _savedSettings;
    std::unique_ptr<Window> _window;
    std::unique_ptr<ManualServerClock> _clock;
    std::unique_ptr<Application> _app;
    std::unique_ptr<ServerHost> _server;
    std::string _error;
    std::vector<int> _rounds;
    int _playerRank = 0;
    const Callback<MatchEndMessage> _roundEnds{[this](const MatchEndMessage& end) {
        _rounds.push_back(end.Round);
        if (end.Results && NakamaHub::Instance)
            for (const MatchEndResult& result : *end.Results)
                if (result.Player && result.Player->Profile &&
                    *result.Player->Profile->UserId == NakamaHub::Instance->GetUserId())
                    _playerRank = result.Player->Rank;
    }};
    std::deque<std::string> _lastLines;
    int _logListener = 0;
};

// Round 1, from the race's start to its end, headless: each iteration is a whole client and
// server, played to the start untimed.
void BM_RaceHeadlessRound1(benchmark::State& state) {
    double simulated = 0, wall = 0;
    int64_t ticks = 0, frames = 0, ranks = 0;
    for (auto _ : state) {
        RaceClient client(false);
        if (!client.PlayToTheStart()) {
            state.SkipWithError(client.Error().c_str());
            return;
        }
        const double roundLength = GameManager::Instance->Config->General->MatchPhaseGameLength;
        const double simStart = Time::ScaledTime();
        const int64_t tickStart = client.Session().Tick();
        const int64_t frameStart = Time::FrameCount();
        const WallClock::time_point start = WallClock::now();
        while (client.RoundsEnded().empty() && Time::ScaledTime() - simStart < roundLength + 5)
            client.App().RunFrame(FrameSeconds);
        const double took = Seconds(WallClock::now() - start);
        if (client.RoundsEnded().empty() || client.RoundsEnded().front() != 1) {
            state.SkipWithError("round 1 never ended");
            return;
        }
        state.SetIterationTime(took);
        simulated += Time::ScaledTime() - simStart;
        wall += took;
        ticks += client.Session().Tick() - tickStart;
        frames += Time::FrameCount() - frameStart;
        ranks += client.PlayerRank();
    }
    // Held all the way, the player beats the bots' pauses: 1 or 2.
    state.counters["player_rank"] = static_cast<double>(ranks) / static_cast<double>(state.iterations());
    state.counters["round1_sim_s"] = simulated / static_cast<double>(state.iterations());
    state.counters["sim_s_per_wall_s"] = simulated / wall;
    state.counters["ticks_per_wall_s"] = static_cast<double>(ticks) / wall;
    state.counters["frames_per_wall_s"] = static_cast<double>(frames) / wall;
}
BENCHMARK(BM_RaceHeadlessRound1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole match headless, from the race's start to the result screen: round 1, then either
// the second round's countdown, race and ending (the player qualified) or the out player's three
// seconds. Each iteration is a whole client and server, played to the start untimed; the figure
// is wall time per match and matches per wall second on this one core.
void BM_WholeMatchHeadless(benchmark::State& state) {
    double simulated = 0, wall = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        RaceClient client(false);
        if (!client.PlayToTheStart()) {
            state.SkipWithError(client.Error().c_str());
            return;
        }
        const double roundLength = GameManager::Instance->Config->General->MatchPhaseGameLength;
        const double limit = 2 * roundLength + 30;  // two rounds, the countdown and the endings
        UI& ui = *UI::Instance;
        const double simStart = Time::ScaledTime();
        const WallClock::time_point start = WallClock::now();
        while (!ui.IsFormOpen(FormId::Result) && Time::ScaledTime() - simStart < limit)
            client.App().RunFrame(FrameSeconds);
        const double took = Seconds(WallClock::now() - start);
        if (!ui.IsFormOpen(FormId::Result)) {
            state.SkipWithError("the result screen never opened");
            return;
        }
        state.SetIterationTime(took);
        simulated += Time::ScaledTime() - simStart;
        wall += took;
        rounds += static_cast<int64_t>(client.RoundsEnded().size());
    }
    const double matches = static_cast<double>(state.iterations());
    state.counters["match_wall_s"] = wall / matches;
    state.counters["matches_per_wall_s"] = matches / wall;
    state.counters["match_sim_s"] = simulated / matches;
    state.counters["rounds_heard"] = static_cast<double>(rounds) / matches;
}
BENCHMARK(BM_WholeMatchHeadless)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void Report(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// One drawn frame, waited for: glFinish returns once the software renderer has finished it.
// (A read-back of the picture, as bench/render waits, allocates two fresh 2 MB buffers a frame
// whose page faults alone cost about as much as a frame that only clears.)
double TimedFrameMs(Application& app) {
    const WallClock::time_point start = WallClock::now();
    app.RunFrame(FrameSeconds);
    glFinish();
    return std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
}

// A window whose scene has no camera and nothing in it: the frame only clears and presents.
void BM_RaceClearOnlyFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    Log::SetEcho(false);
    WindowOptions options;
    options.vsync = false;
    std::unique_ptr<Window> window = Window::Open(options);
    if (!window) {
        state.SkipWithError("no offscreen GL window");
        return;
    }
    {
        PlatformServices services;
        services.screen = window->CreateScreen();
        Application app(std::move(services));
        Input::Install();
        Input::Attach(*window);
        Graphics::Install(CreateGlRenderBackend(), window.get());
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        app.RunFrames(5);
        std::vector<double> ms;
        for (auto _ : state) ms.push_back(TimedFrameMs(app));
        Report(state, ms);
    }
    Log::SetEcho(true);
}
BENCHMARK(BM_RaceClearOnlyFrame)->Unit(benchmark::kMillisecond)->Iterations(120);

// Puts the race's camera where the whole course, and so every runner on it, is in view: behind
// the start and above, looking down the course, as far back as the corners of the runners'
// lines (widened by the pieces around them) need. The follow rig lets the camera be.
void FrameTheWholeRace(const Course& course, Camera& camera) {
    Vec3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
    for (const Course::Line& line : course.Lines())
        for (const Course::Point& point : line) {
            low = glm::min(low, point.position);
            high = glm::max(high, point.position);
        }
    // The pieces stand around the lanes: walls and gantries beside them, spines over them.
    low -= Vec3(4, 1, 3);
    high += Vec3(4, 7, 3);
    const Vec3 middle = (low + high) * 0.5f;
    const float pitch = glm::radians(50.0f);
    const Vec3 back = Vec3(0, std::sin(pitch), -std::cos(pitch));
    const float aspect = 540.0f / 960.0f;
    const float tanY = std::tan(glm::radians(camera.FieldOfView()) / 2), tanX = tanY * aspect;
    Transform& t = camera.GetTransform();
    float distance = 5;
    for (; distance < 2000; distance += 1) {
        t.SetPosition(middle + back * distance);
        t.LookAt(middle);
        bool inside = true;
        for (int corner = 0; corner < 8 && inside; ++corner) {
            const Vec3 p{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                         corner & 4 ? high.z : low.z};
            const Vec3 v = p - t.Position();
            const float z = glm::dot(v, t.Forward());
            inside = z > camera.NearClipPlane() && std::abs(glm::dot(v, t.Right())) <= z * tanX &&
                     std::abs(glm::dot(v, t.Up())) <= z * tanY;
        }
        if (inside) break;
    }
    camera.SetFarClipPlane(distance + glm::length(high - low));
}

// Round 1 on screen: the race as the player sees it, but from a camera that holds the whole
// course with the four runners running on it.
void BM_RaceWholeCourseFrame(benchmark::State& state) {
    RaceClient client(true);
    if (!client.PlayToTheStart()) {
        state.SkipWithError(client.Error().c_str());
        return;
    }
    CameraFollow& rig = *CameraFollow::Instance;
    rig.SetEnabled(false);
    Camera& camera = *rig.GetGameObject().GetComponent<Camera>();
    FrameTheWholeRace(client.Race().GetCourse(), camera);
    client.App().RunFrames(30);  // the runners' first steps; meshes and glyphs reach the GPU
    if (const char* file = std::getenv("RACE_BENCH_SCREENSHOT")) {
        Graphics::RequestScreenshot(file);
        client.App().RunFrame(FrameSeconds);
    }
    std::vector<double> ms;
    for (auto _ : state) ms.push_back(TimedFrameMs(client.App()));
    if (!client.Race().IsRunning() || !client.RoundsEnded().empty() || client.Runners().size() != 4) {
        state.SkipWithError("the measured frames were not all of round 1 with four runners");
        return;
    }
    const FrameStats drawn = Graphics::LastFrame();
    state.counters["meshes"] = drawn.meshes;
    state.counters["triangles"] = drawn.triangles;
    Report(state, ms);
}
BENCHMARK(BM_RaceWholeCourseFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

// Prints the figures against their aims, and the race frame as a ratio to the clear-only frame
// of the same run, so that the numbers read the same on any machine. Nothing is asserted.
class AimReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            for (const auto& [name, counter] : r.counters)
                _figures[r.run_name.function_name][name] = counter.value;
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto figure = [&](const char* run, const char* name) -> double {
            auto a = _figures.find(run);
            if (a == _figures.end()) return -1;
            auto b = a->second.find(name);
            return b == a->second.end() ? -1 : b->second;
        };
        if (double speed = figure("BM_RaceHeadlessRound1", "sim_s_per_wall_s"); speed > 0)
            std::printf(
                "headless race, round 1: %.0f x real time (aim >= 1000 x: %.2f of it), %.0f network ticks "
                "and "
                "%.0f frames per wall second, %.1f simulated s a round\n",
                speed, speed / 1000, figure("BM_RaceHeadlessRound1", "ticks_per_wall_s"),
                figure("BM_RaceHeadlessRound1", "frames_per_wall_s"),
                figure("BM_RaceHeadlessRound1", "round1_sim_s"));
        if (double perMatch = figure("BM_WholeMatchHeadless", "match_wall_s"); perMatch > 0)
            std::printf(
                "headless whole match: %.3f s of wall time a match (aim < 0.1 s: %.2f of it), %.1f matches "
                "per wall second, %.1f simulated s, %.1f rounds heard\n",
                perMatch, perMatch / 0.1, figure("BM_WholeMatchHeadless", "matches_per_wall_s"),
                figure("BM_WholeMatchHeadless", "match_sim_s"),
                figure("BM_WholeMatchHeadless", "rounds_heard"));
        const double median = figure("BM_RaceWholeCourseFrame", "median_ms");
        if (median > 0) {
            const double p99 = figure("BM_RaceWholeCourseFrame", "p99_ms");
            std::printf("whole race frame: median %.2f ms, p99 %.2f ms (aim p99 <= 8 ms: %.2f of it)\n",
                        median, p99, p99 / 8);
            const double clear = figure("BM_RaceClearOnlyFrame", "median_ms");
            if (clear > 0)
                std::printf(
                    "whole race frame / clear-only frame: %.2f x (median %.2f ms, clear-only median %.2f "
                    "ms)\n",
                    median / clear, median, clear);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> _figures;
};
}  // namespace

int main(int argc, char** argv) {
    // The root scene, the forms and the race session's templates name every library's components.
    ComponentRegistry& registry = ComponentRegistry::Global();
    RegisterUiComponents(registry);
    RegisterRenderComponents(registry);
    RegisterAudioComponents(registry);
    RegisterAnimComponents(registry);
    RegisterPhysicsComponents(registry);
    net::RegisterNetComponents(registry);
    RegisterGameComponents(registry);
    benchmark::Initialize(&argc, argv);
    AimReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
