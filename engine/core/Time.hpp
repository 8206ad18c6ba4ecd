#pragma once
#include <cstdint>
#include <memory>

// Where real time comes from. The application reads it once per frame; tests use a manual
// clock that the frame driver advances, so waiting costs nothing.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary, fixed start.
    virtual double Now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() const override;
};

class ManualClock final : public Clock {
public:
    double Now() const override { return _now; }
    void Advance(double seconds) { _now += seconds; }

private:
    double _now = 0;
};

// The frame's view of time, as the running application keeps it.
class Time {
public:
    static float DeltaTime();          // scaled frame time
    static float UnscaledDeltaTime();  // real frame time
    static float TimeScale();
    static void SetTimeScale(float scale);
    static double ScaledTime();            // scaled seconds since start
    static double UnscaledTime();          // real seconds since start, as of this frame
    static double RealtimeSinceStartup();  // real seconds since start, read now
    static int64_t FrameCount();
    static float FixedDeltaTime();

    struct State {
        float deltaTime = 0, unscaledDeltaTime = 0, timeScale = 1, fixedDeltaTime = 1.0f / 50;
        double scaledTime = 0, unscaledTime = 0, startedAt = 0;
        int64_t frameCount = 0;
        const Clock* clock = nullptr;
    };
    // The application that runs the frames installs its state here.
    static State& Current();
};
