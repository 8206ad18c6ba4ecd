/*
 * Drives the program frame by frame: each frame advances time, then runs I/O handlers, due timers,
 * the world's phases and the hooked stages in a fixed order. Run, RunFor, RunFrames and RunUntil
 * all go through RunFrame and differ in when they stop, with Run also pacing itself on a real
 * clock. Time comes from a supplied clock or from a manual one that each frame pushes forward.
 * Coroutines waiting in Delay leave their handles in _timers and are resumed from inside a frame.
 */
#include "engine/core/Application.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <cassert>
#include <cmath>
#include <thread>

#include "base/Log.hpp"
#include "engine/core/Task.hpp"
#include "engine/core/World.hpp"

namespace {
Application* current = nullptr;

// Far above what the game's own traffic and the bundled server need in a frame (a few dozen),
// and still only milliseconds of work.
constexpr int MaxIoHandlersPerFrame = 4096;

struct DelayAwaiter {
    double due;
    // Even a zero delay suspends, so the code after it runs from ResumeDueTimers and not straight
    // on.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { Application::Current().ScheduleResume(due, h); }
    void await_resume() const noexcept {}
};
}  // namespace

Task<void> Delay(int milliseconds) {
    co_await DelayAwaiter{Time::UnscaledTime() + std::max(0, milliseconds) / 1000.0};
}

void task_detail::ReportUnobserved(const StateBase& state) {
    try {
        // Rethrowing is how the stored exception's type, and with it its message, can be reached.
        std::rethrow_exception(state.error);
    } catch (const std::exception& e) {
        Log::Exception("unobserved task failure: {}", e.what());
    } catch (...) {
        Log::Exception("unobserved task failure");
    }
}

Application::Application(PlatformServices services, ApplicationOptions options)
    : _services(std::move(services)), _options(options), _io(std::make_unique<boost::asio::io_context>()) {
    assert(!current && "one application at a time");
    current = this;
    if (!_options.clock) _manualClock = std::make_unique<ManualClock>();
    _clock = _options.clock ? _options.clock : _manualClock.get();
    if (!_services.preferences) _services.preferences = std::make_unique<MemoryPreferences>();
    if (!_services.resources) _services.resources = std::make_unique<AssetResources>();
    if (!_services.device) _services.device = std::make_unique<FixedDevice>("test-device");
    if (!_services.reachability) _services.reachability = std::make_unique<SettableReachability>();
    if (!_services.screen) _services.screen = std::make_unique<VirtualScreen>();
    if (!_services.shell) _services.shell = std::make_unique<RecordingShell>();

    Time::State& t = Time::Current();
    // Time is shared state that outlives an application, so it is reset here, before the world is
    // built on top of it.
    t = Time::State{};
    t.fixedDeltaTime = _options.fixedDeltaTime;
    t.clock = _clock;
    t.startedAt = _clock->Now();
    _lastClock = t.startedAt;
    _world = std::make_unique<World>();
}

Application::~Application() {
    // The world goes first, while the I/O context, the services and Current() are still there for
    // whatever its objects do on the way out.
    _world.reset();
    // Tasks still waiting on the clock are torn down with everything they awaited.
    auto timers = std::move(_timers);
    for (auto& timer : timers) timer.handle.destroy();
    _io.reset();
    _services.preferences->Save();
    // The manual clock dies with this object, so the shared time state must not keep pointing at
    // it.
    Time::Current().clock = nullptr;
    current = nullptr;
}

Application& Application::Current() {
    assert(current && "no application");
    return *current;
}
bool Application::Exists() { return current != nullptr; }

void Application::AdvanceTime(double realDelta) {
    Time::State& t = Time::Current();
    // A clock that steps backwards counts as no time passing, so the totals never decrease.
    realDelta = std::max(0.0, realDelta);
    t.unscaledDeltaTime = static_cast<float>(realDelta);
    t.deltaTime = static_cast<float>(realDelta * t.timeScale);
    t.unscaledTime += realDelta;
    t.scaledTime += realDelta * t.timeScale;
    ++t.frameCount;
}

void Application::RunStage(FrameStage stage) {
    // Indexing with a fresh size check keeps the loop valid when a hook adds or removes hooks. A
    // std::exception from one hook is logged and the later ones still run.
    for (size_t i = 0; i < _hooks.size(); ++i) {
        if (_hooks[i].stage != stage) continue;
        auto run = _hooks[i].run;  // a hook may remove itself
        try {
            run();
        } catch (const std::exception& e) {
            Log::Exception("frame stage {}: {}", static_cast<int>(stage), e.what());
        }
    }
}

void Application::ResumeDueTimers() {
    double now = Time::UnscaledTime();
    for (;;) {
        // The search starts over each time because a resumed coroutine may schedule more timers.
        // One that is already due runs in this same pass, and equal due times go in scheduling
        // order.
        auto due = std::min_element(_timers.begin(), _timers.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (due == _timers.end() || due->due > now) return;
        auto handle = due->handle;
        // Erased before resuming: the coroutine may add a timer, which could invalidate the
        // iterator.
        _timers.erase(due);
        handle.resume();
    }
}

void Application::RunFrame(float frameTime) {
    double now;
    if (_manualClock) {
        _manualClock->Advance(frameTime);
        now = _manualClock->Now();
    } else {
        now = _clock->Now();
    }
    double realDelta = now - _lastClock;
    _lastClock = now;
    // On the real clock a stall (a debugger, a slow load) must not turn into a burst of
    // catch-up steps; virtual time in tests is taken as given.
    AdvanceTime(_manualClock ? realDelta : std::min(realDelta, 0.25));

    World& world = *_world;
    RunStage(FrameStage::PlatformEvents);
    // A bounded share of network work per frame: a peer that keeps data coming would otherwise
    // keep poll() running and the frame would never end. What is left runs next frame.
    for (int handlers = 0; handlers < MaxIoHandlersPerFrame && _io->poll_one() > 0; ++handlers) {
    }
    // An io_context that runs out of work stops itself and would run nothing more, even newly
    // posted handlers, until restarted.
    if (_io->stopped()) _io->restart();
    ResumeDueTimers();
    RunStage(FrameStage::Network);

    // Starts run before the fixed steps so that new behaviours are started before their first
    // FixedUpdate.
    world.RunStarts();
    _fixedAccumulator += Time::DeltaTime();
    const double fixed = Time::FixedDeltaTime();
    int steps = 0;
    // With a step of 0.02, a frame of 0.05 runs two steps and carries 0.01 over to the next frame.
    while (_fixedAccumulator >= fixed && steps < 8) {
        _fixedAccumulator -= fixed;
        ++steps;
        world.RunFixedUpdate();
        RunStage(FrameStage::Physics);
    }
    // Eight steps is the limit; the backlog is then dropped, so one slow frame does not load the
    // following ones. A 0.25 second frame at 0.02 runs eight steps and forgets the rest.
    if (steps == 8) _fixedAccumulator = 0;
    RunStage(FrameStage::Simulation);

    // A second pass picks up behaviours created by the fixed steps or the simulation stage, ahead
    // of their first Update.
    world.RunStarts();
    world.RunUpdate();
    world.RunCoroutines();
    RunStage(FrameStage::Tweens);
    world.RunLateUpdate();
    RunStage(FrameStage::Render);

    world.EndOfFrame();
    RunStage(FrameStage::EndOfFrame);
    _services.preferences->Save();
}

void Application::RunFrames(int count, float frameTime) {
    for (int i = 0; i < count; ++i) RunFrame(frameTime);
}

void Application::RunFor(double seconds, float frameTime) {
    // The small subtraction stops rounding noise from adding a frame: a quotient of 3.0000000001
    // gives 3 frames, while 2.5 still rounds up to 3.
    int frames = static_cast<int>(std::ceil(seconds / frameTime - 1e-9));
    RunFrames(std::max(frames, 0), frameTime);
}

bool Application::RunUntil(const std::function<bool()>& condition, double seconds, float frameTime) {
    int frames = static_cast<int>(std::ceil(seconds / frameTime));
    // The condition is checked before each frame and once after the last, so zero seconds tests it
    // without running a frame.
    for (int i = 0; i < frames; ++i) {
        if (condition()) return true;
        RunFrame(frameTime);
    }
    return condition();
}

void Application::Run(int64_t maxFrames) {
    using namespace std::chrono;
    const double frameBudget = 1.0 / std::max(1, _options.targetFrameRate);
    for (int64_t frame = 0; !_quit && (maxFrames <= 0 || frame < maxFrames); ++frame) {
        double start = _clock->Now();
        RunFrame(static_cast<float>(frameBudget));
        // Only a supplied clock is paced. With the manual clock, frames follow each other without
        // sleeping.
        if (!_manualClock) {
            double left = frameBudget - (_clock->Now() - start);
            if (left > 0) std::this_thread::sleep_for(duration<double>(left));
        }
    }
}

void Application::Quit() {
    // The world hears about quitting once, however often this is called. Run finishes the current
    // frame before it leaves its loop.
    if (_quit) return;
    _quit = true;
    _world->ApplicationQuit();
}

void Application::SetPaused(bool paused) {
    if (_paused == paused) return;
    _paused = paused;
    _world->ApplicationPause(paused);
}

void Application::SetFocused(bool focused) { _world->ApplicationFocus(focused); }

int Application::AddHook(FrameStage stage, std::function<void()> hook) {
    _hooks.push_back({_nextHook, stage, std::move(hook)});
    return _nextHook++;
}

void Application::RemoveHook(int id) {
    std::erase_if(_hooks, [id](const Hook& h) { return h.id == id; });
}

void Application::ScheduleResume(double unscaledTime, std::coroutine_handle<> handle) {
    _timers.push_back({unscaledTime, _timerOrder++, handle});
}
