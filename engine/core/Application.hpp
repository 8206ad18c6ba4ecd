#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Platform.hpp"
#include "engine/core/Time.hpp"

namespace boost::asio {
class io_context;
}
class World;

// The stages of a frame that subsystems hook into, in the frame's order. The application runs
// the behaviours' own phases between them.
enum class FrameStage {
    PlatformEvents,  // 1. input, window, focus, pause, quit
    Network,         // 2. after I/O completions: queued socket events
    Physics,         // 3. after each fixed step's FixedUpdate
    Simulation,      // 4. networked simulation ticks
    Tweens,          // 5. after Update and the sequences, before LateUpdate
    Render,          // 6. drawing
    EndOfFrame,      // 7. after deferred destroys and scene steps
};

struct ApplicationOptions {
    // Real time comes from here; null means a manual clock driven by RunFrames/RunFor.
    const Clock* clock = nullptr;
    float fixedDeltaTime = 1.0f / 50;
    // Frames per second the real-time loop aims for when nothing else paces it.
    int targetFrameRate = 60;
};

// One thread runs everything: the frame loop owns the I/O context, the world of objects, time
// and the platform services.
class Application {
public:
    Application(PlatformServices services, ApplicationOptions options = {});
    ~Application();
    static Application& Current();
    static bool Exists();

    World& GetWorld() { return *_world; }
    boost::asio::io_context& IoContext() { return *_io; }
    PlatformServices& Services() { return _services; }

    // One frame with the given real frame time (manual clock) or the clock's time.
    void RunFrame(float frameTime = 1.0f / 60);
    void RunFrames(int count, float frameTime = 1.0f / 60);
    // Frames of frameTime until the given seconds have passed.
    void RunFor(double seconds, float frameTime = 1.0f / 60);
    // Frames until the condition holds or the seconds run out (virtual time); true if it held.
    bool RunUntil(const std::function<bool()>& condition, double seconds, float frameTime = 1.0f / 60);
    // The real-time loop: frames until Quit, or until maxFrames (when > 0) have run.
    void Run(int64_t maxFrames = 0);

    void Quit();
    bool QuitRequested() const { return _quit; }
    void SetPaused(bool paused);
    void SetFocused(bool focused);

    int AddHook(FrameStage stage, std::function<void()> hook);
    void RemoveHook(int id);
    // Resumes a coroutine when the real (unscaled) time reaches the given second.
    void ScheduleResume(double unscaledTime, std::coroutine_handle<> handle);

private:
    void AdvanceTime(double realDelta);
    void RunStage(FrameStage stage);
    void ResumeDueTimers();

    struct Hook {
        int id;
        FrameStage stage;
        std::function<void()> run;
    };
    struct Timer {
        double due;
        uint64_t order;
        std::coroutine_handle<> handle;
    };
    PlatformServices _services;
    ApplicationOptions _options;
    std::unique_ptr<ManualClock> _manualClock;
    const Clock* _clock;
    std::unique_ptr<boost::asio::io_context> _io;
    std::unique_ptr<World> _world;
    std::vector<Hook> _hooks;
    std::vector<Timer> _timers;
    uint64_t _timerOrder = 0;
    int _nextHook = 1;
    double _lastClock = 0;
    double _fixedAccumulator = 0;
    bool _quit = false;
    bool _paused = false;
};
