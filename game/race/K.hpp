#pragma once
#include <array>

#include "engine/math/Math.hpp"

// The game's constants for the course.
struct K {
    // Runners in a race, so lines on a course.
    static constexpr int MaxPlayerCount = 4;
    // Pieces of a whole course: the start piece, the map's five obstacles, the finish piece.
    static constexpr int ObstacleCount = 7;
    // Obstacles a map holds.
    static constexpr int MapObstacleCount = 5;
    // Piece indexes: the start and finish pieces, then the eleven obstacles (id = index + 999).
    static constexpr int StartPiece = 0;
    static constexpr int FinishPiece = 1;
    static constexpr int FirstObstacle = 2;
    static constexpr int LastObstacle = 12;
    static constexpr int PieceCount = 13;

    // How the course advances across each piece, by piece index: x the sideways shift and y the
    // change of height from its entry to its exit, z its length along the course.
    static constexpr std::array<Vec3, PieceCount> ObstacleOffsets{{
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

    // The physics layer of the obstacles' moving parts, which knock runners down.
    static constexpr int ObstacleLayer = 6;
    // The layer of scenery the race camera sees through.
    static constexpr int SeeThroughLayer = 8;
};
