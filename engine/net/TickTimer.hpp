#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/net/Schema.hpp"
#include "engine/net/TickClock.hpp"

namespace net {
// A countdown in whole ticks, so it expires on the same tick on every peer. It stores the tick
// it expires on; 0 means it is not running.
class TickTimer {
public:
    static constexpr FieldKind Kind = FieldKind::TickTimer;
    static constexpr size_t WordCount = 1;

    TickTimer() = default;
    // Expires seconds from the clock's current tick, rounded to the nearest whole tick
    // (negative counts as 0). A timer made on tick 0 expires on tick 1 at the earliest, since
    // target 0 means not running.
    static TickTimer CreateFromSeconds(const TickClock& clock, double seconds);
    static TickTimer CreateFromTicks(const TickClock& clock, uint32_t ticks);
    static TickTimer None() { return {}; }

    bool IsRunning() const { return _target != 0; }
    // Running, and its tick has come.
    bool Expired(const TickClock& clock) const { return IsRunning() && _target <= clock.Current(); }
    bool ExpiredOrNotRunning(const TickClock& clock) const { return !IsRunning() || Expired(clock); }
    // Seconds until it expires, 0 once it has; none when it is not running.
    std::optional<double> RemainingTime(const TickClock& clock) const;
    std::optional<uint32_t> RemainingTicks(const TickClock& clock) const;
    Tick TargetTick() const { return _target; }
    bool operator==(const TickTimer&) const = default;

    // As a networked field.
    uint32_t WordMax() const { return 0xFFFFFFFFu; }
    std::array<int64_t, 3> Bounds() const { return {0, 0, 0}; }
    void Declare(SchemaBuilder& builder, std::string_view name) const;
    void Store(uint32_t* words) const { words[0] = _target; }
    void Load(const uint32_t* words) { _target = words[0]; }

private:
    Tick _target = 0;
};
}  // namespace net
