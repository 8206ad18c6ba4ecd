#pragma once
#include <cstdint>
#include <vector>

namespace course {
// The fastest a runner ever moves: carried along an automatic stretch, in units per second.
inline constexpr double FastestSpeed = 5.0;

// A lower bound on the time any runner needs from the start of a round to the finish over
// this map: each piece is at least as long as the straight line from its entry to its exit,
// and nobody goes faster than the fastest speed. Milliseconds, rounded down.
int64_t ShortestCourseMillis(const std::vector<int32_t>& obstacles);
}  // namespace course
