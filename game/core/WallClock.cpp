/*
 * Reads the system clock anew on each call, keeping no state.
 */
#include "game/core/WallClock.hpp"

#include "base/Clock.hpp"

int64_t SystemWallClock::UtcNowSeconds() const { return SystemClock::UtcSeconds(); }
