#include "game/core/WallClock.hpp"

#include <chrono>

int64_t SystemWallClock::UtcNowSeconds() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
