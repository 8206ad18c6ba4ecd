/*
 * Translates between course indices and obstacle ids, and decides whether a list of indices is a
 * map that can be raced. IsValidMap checks the length first and then asks IsValidObstacle about
 * each index.
 */
#include "rules/Map.hpp"

#include <algorithm>

namespace rules {
namespace {
// 1001 - 2 = 999, so index 2 is id 1001 and index 12 is id 1011.
constexpr int32_t IndexToIdOffset = FirstObstacleId - FirstObstacleIndex;
}

bool IsObstacleIndex(int32_t index) { return index >= FirstObstacleIndex && index <= LastObstacleIndex; }

int32_t ObstacleIndexToId(int32_t index) {
    if (IsObstacleIndex(index)) return index + IndexToIdOffset;
    return LastObstacleId;
}

int32_t ObstacleIdToIndex(int32_t id) {
    if (id >= FirstObstacleId && id <= LastObstacleId) return id - IndexToIdOffset;
    return LastObstacleIndex;
}

size_t MapLength(const GameConfig& config) {
    // A zero or negative length counts as not set; it would also turn into a huge size_t in the
    // cast below.
    if (!config.General || config.General->MapLength <= 0) return DefaultMapLength;
    return static_cast<size_t>(config.General->MapLength);
}

bool IsValidObstacle(const GameConfig& config, int32_t index) {
    if (!IsObstacleIndex(index)) return false;
    if (!config.General || !config.General->ValidObstacles || config.General->ValidObstacles->empty())
        return true;
    const auto& valid = *config.General->ValidObstacles;
    return std::find(valid.begin(), valid.end(), index) != valid.end();
}

bool IsValidMap(const GameConfig& config, std::span<const int32_t> obstacles) {
    // An exact match: with a length of 5, neither 4 nor 6 indices pass.
    if (obstacles.size() != MapLength(config)) return false;
    return std::all_of(obstacles.begin(), obstacles.end(),
                       [&](int32_t index) { return IsValidObstacle(config, index); });
}
}  // namespace rules
