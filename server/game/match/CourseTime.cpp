/*
 * Adds the straight-line lengths of a map's pieces and divides by the top speed, so an empty map
 * gives 4 units, or 800 ms.
 */
#include "server/game/match/CourseTime.hpp"

#include <array>
#include <cmath>

#include "rules/Map.hpp"

namespace course {
namespace {
double PieceLength(int index) {
    const rules::PieceOffset& o = rules::PieceOffsets[static_cast<size_t>(index)];
    return std::sqrt(static_cast<double>(o.x) * o.x + static_cast<double>(o.y) * o.y +
                     static_cast<double>(o.z) * o.z);
}
}  // namespace

int64_t ShortestCourseMillis(const std::vector<int32_t>& obstacles) {
    double length = PieceLength(rules::StartPieceIndex) + PieceLength(rules::FinishPieceIndex);
    // PieceLength looks up its table unchecked, so this test also keeps out-of-range indices away
    // from it.
    for (int32_t index : obstacles)
        if (rules::IsObstacleIndex(index)) length += PieceLength(index);
    return static_cast<int64_t>(std::floor(length / FastestSpeed * 1000.0));
}
}  // namespace course
