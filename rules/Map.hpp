#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/GameConfig.hpp"

// How courses and maps name their pieces, and which maps can be raced.
namespace rules {
// Piece indices: the start and finish pieces, and the eleven obstacles between them.
inline constexpr int32_t StartPieceIndex = 0;
inline constexpr int32_t FinishPieceIndex = 1;
inline constexpr int32_t FirstObstacleIndex = 2;
inline constexpr int32_t LastObstacleIndex = 12;
// Rewards, owned counts and the shop name the same obstacles by id: id = index + 999.
inline constexpr int32_t FirstObstacleId = 1001;
inline constexpr int32_t LastObstacleId = 1011;
// The obstacles of a map when the configuration does not say.
inline constexpr size_t DefaultMapLength = 5;

// How far the course advances across each piece, by piece index: x the sideways shift and y the
// change of height from its entry to its exit, z its length along the course (world units).
struct PieceOffset {
    float x, y, z;
};
inline constexpr std::array<PieceOffset, LastObstacleIndex + 1> PieceOffsets{{
    {0, 0, 2},     // start piece
    {0, 0, 2},     // finish piece
    {0, -6, 16},   // 1001, the zipline
    {0, 6, 4},     // 1002, the climbing net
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

bool IsObstacleIndex(int32_t index);
// The id of an obstacle index; anything that is not an obstacle index gives the last obstacle.
int32_t ObstacleIndexToId(int32_t index);
// The index of an obstacle id; anything that is not an obstacle id gives the last obstacle.
int32_t ObstacleIdToIndex(int32_t id);

// General.MapLength, or the default when the configuration has none.
size_t MapLength(const GameConfig& config);
// An obstacle index that General.ValidObstacles lists (every obstacle when it lists none).
// Only indices of obstacles the game has count, whatever the list says.
bool IsValidObstacle(const GameConfig& config, int32_t index);
// A map is exactly MapLength valid obstacle indices; an index may repeat.
bool IsValidMap(const GameConfig& config, std::span<const int32_t> obstacles);
}  // namespace rules
