#pragma once
#include <cstdint>
#include <vector>

namespace course {
// The course always runs start piece, the map's five obstacles, finish piece.
inline constexpr int StartPiece = 0;
inline constexpr int FinishPiece = 1;
inline constexpr int FirstObstacle = 2;
inline constexpr int LastObstacle = 12;
inline constexpr int MapLength = 5;
// The fastest a runner ever moves: carried along an automatic stretch, in units per second.
inline constexpr double FastestSpeed = 5.0;

// Whether a map is five obstacle indices 2..12.
bool IsValidMap(const std::vector<int32_t>& obstacles);

// A lower bound on the time any runner needs from the start of a round to the finish over
// this map: each piece is at least as long as the straight line from its entry to its exit,
// and nobody goes faster than the fastest speed. Milliseconds, rounded down.
int64_t ShortestCourseMillis(const std::vector<int32_t>& obstacles);
}  // namespace course
