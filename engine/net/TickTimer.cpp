/*
 * Turns a duration into an absolute expiry tick and reads what is left of it by comparing with the
 * clock's current tick, so no timer needs an update per tick.
 */
#include "engine/net/TickTimer.hpp"

#include <cmath>

namespace net {

TickTimer TickTimer::CreateFromTicks(const TickClock& clock, uint32_t ticks) {
    TickTimer timer;
    uint64_t target = static_cast<uint64_t>(clock.Current()) + ticks;
    // The 64-bit sum saturates instead of wrapping: tick 4294967290 plus 10 gives 4294967295.
    timer._target = target > 0xFFFFFFFFu ? 0xFFFFFFFFu : target == 0 ? 1 : static_cast<Tick>(target);
    return timer;
}

TickTimer TickTimer::CreateFromSeconds(const TickClock& clock, double seconds) {
    // At 60 ticks a second, 0.51 s is 30.6 ticks, which becomes 31 below.
    double ticks = seconds * clock.TicksPerSecond();
    if (!(ticks > 0)) ticks = 0;  // negative and NaN
    if (ticks > 4294967295.0) ticks = 4294967295.0;
    return CreateFromTicks(clock, static_cast<uint32_t>(std::llround(ticks)));
}

std::optional<uint32_t> TickTimer::RemainingTicks(const TickClock& clock) const {
    if (!IsRunning()) return std::nullopt;
    return _target > clock.Current() ? _target - clock.Current() : 0;
}

std::optional<double> TickTimer::RemainingTime(const TickClock& clock) const {
    auto ticks = RemainingTicks(clock);
    if (!ticks) return std::nullopt;
    return *ticks * clock.TickLength();
}

void TickTimer::Declare(SchemaBuilder& builder, std::string_view name) const {
    uint32_t max = WordMax();
    builder.AddWords(name, Kind, {&max, 1}, {});
}

}  // namespace net
