#pragma once
#include <cstdint>
#include <functional>

namespace net {
// A tick of the shared simulation: tick = floor((sessionNow - epoch) / tickLength), so the same
// tick number means the same moment on every peer.
using Tick = uint32_t;

// Where the fixed-step simulation stands and which ticks a frame runs. Session time is in
// microseconds of the relay's clock; the tick length is a whole fraction of a second.
class TickClock {
public:
    // The most ticks one frame runs; further behind, the clock skips ahead first.
    static constexpr int MaxCatchUp = 5;

    explicit TickClock(int ticksPerSecond = 60, int64_t epoch = 0);

    // The tick running now, or the last one run (0 before the first).
    Tick Current() const { return _current; }
    int TicksPerSecond() const { return _ticksPerSecond; }
    double TickLength() const { return 1.0 / _ticksPerSecond; }
    // Tick × tick length: simulation seconds, the same meaning on every peer.
    double SimulationTime() const { return static_cast<double>(_current) / _ticksPerSecond; }
    double SimulationTime(Tick tick) const { return static_cast<double>(tick) / _ticksPerSecond; }
    int64_t Epoch() const { return _epoch; }

    // The tick that session time sessionNow falls in; 0 before the epoch.
    Tick TickAt(int64_t sessionNow) const;
    // Runs the ticks due by sessionNow through step, oldest first, each with Current() set to
    // it: at most MaxCatchUp of them; when further behind, it snaps so that the last one run is
    // the tick of sessionNow. Session time that stands still or goes back runs nothing. The
    // first call runs just the tick of sessionNow. Gives how many ran.
    int Run(int64_t sessionNow, const std::function<void(Tick)>& step);

private:
    int _ticksPerSecond;
    int64_t _epoch;
    Tick _current = 0;
    bool _started = false;
};
}  // namespace net
