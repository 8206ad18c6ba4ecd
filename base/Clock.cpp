/*
 * Reads the standard library's system clock for calendar time, cut to whole units, and its steady
 * clock for a fractional count of seconds.
 */
#include "base/Clock.hpp"

#include <chrono>

int64_t SystemClock::UtcMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::UtcSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
