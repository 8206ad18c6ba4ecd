/*
 * Answers time queries from one process-wide state, which the application running the frames keeps
 * up to date.
 */
#include "engine/core/Time.hpp"

#include "base/Clock.hpp"

double SteadyClock::Now() const { return SystemClock::SteadySeconds(); }

Time::State& Time::Current() {
    static State state;
    return state;
}

float Time::DeltaTime() { return Current().deltaTime; }
float Time::UnscaledDeltaTime() { return Current().unscaledDeltaTime; }
float Time::TimeScale() { return Current().timeScale; }
// A negative scale is stored as 0, so SetTimeScale(-2) pauses.
void Time::SetTimeScale(float scale) { Current().timeScale = scale < 0 ? 0 : scale; }
double Time::ScaledTime() { return Current().scaledTime; }
double Time::UnscaledTime() { return Current().unscaledTime; }
double Time::RealtimeSinceStartup() {
    const State& s = Current();
    // With no clock installed, this falls back to the frame's unscaled time.
    return s.clock ? s.clock->Now() - s.startedAt : s.unscaledTime;
}
int64_t Time::FrameCount() { return Current().frameCount; }
float Time::FixedDeltaTime() { return Current().fixedDeltaTime; }
