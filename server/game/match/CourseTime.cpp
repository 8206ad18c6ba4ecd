/*
 * Computes the shortest possible time over a course by adding up the straight-line lengths of its
 * pieces and dividing by the top speed.
 */
#include "server/game/match/CourseTime.hpp"

#include <array>
#include <cmath>

#include "rules/Map.hpp"

namespace course {
namespace {
struct Offset {
    double x, y, z;
};
// How far each piece takes the course sideways, up and forward, by piece index.
constexpr std::array<Offset, 13> kPieceOffsets{{
    {0, 0, 2},     // start piece
    {0, 0, 2},     // finish piece
    {0, -6, 16},   // 1001
    {0, 6, 4},     // 1002
    {0, 0, 14},    // 1003
    {0, 0, 14},    // 1004
    {0, 0, 12},    // 1005
    {0, 0, 25},    // 1006
    {0, 0, 27},    // 1007
    {-12, 0, 18},  // 1008
    {0, 0, 10},    // 1009
    {0, 0, 16},    // 1010
    {0, 0, 12},    // 1011
}};
// A piece added to the rules without an offset here stops the build instead of reading past the
// table.
static_assert(kPieceOffsets.size() == rules::LastObstacleIndex + 1, "one offset per piece index");

// The offset {0, -6, 16} gives the root of 36 + 256, about 17.09 units.
double PieceLength(int index) {
    const Offset& o = kPieceOffsets[static_cast<size_t>(index)];
    return std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
}
}  // namespace

int64_t ShortestCourseMillis(const std::vector<int32_t>& obstacles) {
    double length = PieceLength(rules::StartPieceIndex) + PieceLength(rules::FinishPieceIndex);
    for (int32_t index : obstacles)
        if (rules::IsObstacleIndex(index)) length += PieceLength(index);
    // With no obstacles the start and finish make 4 units, or 800 ms; one piece of 14 units makes
    // it 18 units, or 3600 ms. Indexes that are not obstacles add nothing.
    return static_cast<int64_t>(std::floor(length / FastestSpeed * 1000.0));
}
}  // namespace course
