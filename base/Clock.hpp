#pragma once
#include <cstdint>

// The system's own clocks, read in one place for the client and the server. Game time and
// every wait go through an injectable clock instead (the engine's Time, the server's
// ServerClock), whose real versions read these.
class SystemClock {
public:
    // Calendar time: milliseconds since 1970-01-01 UTC.
    static int64_t UtcMillis();
    // Calendar time: whole seconds since 1970-01-01 UTC.
    static int64_t UtcSeconds();
    // Seconds on a clock that never goes back, from an arbitrary start: for measuring real time.
    static double SteadySeconds();
};
