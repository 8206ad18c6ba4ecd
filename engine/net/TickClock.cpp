#include "engine/net/TickClock.hpp"

#include <cassert>

namespace net {

TickClock::TickClock(int ticksPerSecond, int64_t epoch) : _ticksPerSecond(ticksPerSecond), _epoch(epoch) {
    assert(ticksPerSecond > 0 && ticksPerSecond <= 1000);
}

Tick TickClock::TickAt(int64_t sessionNow) const {
    if (sessionNow <= _epoch) return 0;
    // Whole microseconds times whole ticks a second, so no fractional tick length rounds. It
    // overflows only after centuries of session.
    return static_cast<Tick>((sessionNow - _epoch) * _ticksPerSecond / 1'000'000);
}

int TickClock::Run(int64_t sessionNow, const std::function<void(Tick)>& step) {
    Tick target = TickAt(sessionNow);
    if (!_started) {
        _started = true;
        _current = target;
        step(_current);
        return 1;
    }
    if (target <= _current) return 0;
    if (target - _current > static_cast<Tick>(MaxCatchUp)) _current = target - MaxCatchUp;
    int ran = 0;
    while (_current < target) {
        ++_current;
        step(_current);
        ++ran;
    }
    return ran;
}

}  // namespace net
