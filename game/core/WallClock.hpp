#pragma once
#include <cstdint>

// The calendar time of the device, for what the server also reckons in UTC (idle income).
// Frame time and waiting go through the engine's clock instead; this one is injectable so
// tests can set the date.
class WallClock {
public:
    virtual ~WallClock() = default;
    // Whole seconds since 1970-01-01 UTC.
    virtual int64_t UtcNowSeconds() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    int64_t UtcNowSeconds() const override;
};

class ManualWallClock final : public WallClock {
public:
    explicit ManualWallClock(int64_t now = 0) : _now(now) {}
    int64_t UtcNowSeconds() const override { return _now; }
    void Set(int64_t now) { _now = now; }
    void Advance(int64_t seconds) { _now += seconds; }

private:
    int64_t _now;
};
