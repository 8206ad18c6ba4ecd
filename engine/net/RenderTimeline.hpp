#pragma once
#include <array>
#include <cstddef>

#include "engine/net/TickClock.hpp"

namespace net {
// When remote objects are drawn: a time in ticks that trails the newest state received by a
// buffer of about three send intervals, more when arrivals are uneven, so that the state after
// the render time has nearly always arrived. Each state packet gives a lag sample (the local
// session tick when it arrived minus the tick it carries); the newest received tick is taken as
// now minus the mean lag, the buffer as three send intervals plus twice the lag's standard
// deviation. The timeline runs 2 % fast while behind its target and 4 % slow while ahead, and
// jumps only when it is off by more than a quarter of a second.
class RenderTimeline {
public:
    static constexpr size_t Samples = 32;
    static constexpr double SpeedUp = 1.02;
    static constexpr double SlowDown = 0.96;

    RenderTimeline(int ticksPerSecond, int ticksPerSend);

    // A state packet of tick packetTick arrived at local session tick now (fractional).
    void OnPacket(double now, Tick packetTick);
    // Moves the timeline to local session tick now; gives the render time in ticks.
    double Advance(double now);

    bool Started() const { return _started; }
    double Time() const { return _time; }
    // The tick the newest state is of, as of now, and how far the timeline aims behind it.
    double NewestTick(double now) const { return now - _meanLag; }
    double Buffer() const;
    double Target(double now) const { return NewestTick(now) - Buffer(); }
    double Jitter() const { return _jitter; }
    // What the last Advance ran at: 1, SpeedUp or SlowDown.
    double Speed() const { return _speed; }

private:
    int _ticksPerSecond;
    int _ticksPerSend;
    std::array<double, Samples> _lags{};
    size_t _count = 0;
    size_t _next = 0;
    double _meanLag = 0;
    double _jitter = 0;
    double _time = 0;
    double _lastNow = 0;
    double _speed = 1;
    bool _started = false;
};
}  // namespace net
