#pragma once
#include <array>

#include "engine/math/Math.hpp"
#include "rules/Map.hpp"

// The game's constants for the course.
struct K {
    // Runners in a race, so lines on a course.
    static constexpr int MaxPlayerCount = 4;
    // Pieces of a whole course: the start piece, the map's five obstacles, the finish piece.
    static constexpr int ObstacleCount = 7;
    // Obstacles a map holds.
    static constexpr int MapObstacleCount = 5;
    // Piece indexes: the start and finish pieces, then the eleven obstacles (id = index + 999).
    static constexpr int StartPiece = rules::StartPieceIndex;
    static constexpr int FinishPiece = rules::FinishPieceIndex;
    static constexpr int FirstObstacle = rules::FirstObstacleIndex;
    static constexpr int LastObstacle = rules::LastObstacleIndex;
    static constexpr int PieceCount = rules::LastObstacleIndex + 1;

    // How the course advances across each piece, by piece index: x the sideways shift and y the
    // change of height from its entry to its exit, z its length along the course (the rules'
    // table, which the server's shortest course time reads too).
    static constexpr std::array<Vec3, PieceCount> ObstacleOffsets = [] {
        std::array<Vec3, PieceCount> offsets{};
        for (int i = 0; i < PieceCount; ++i)
            offsets[i] = Vec3(rules::PieceOffsets[i].x, rules::PieceOffsets[i].y, rules::PieceOffsets[i].z);
        return offsets;
    }();

    // The physics layer of the obstacles' moving parts, which knock runners down.
    static constexpr int ObstacleLayer = 6;
    // The layer of scenery the race camera sees through.
    static constexpr int SeeThroughLayer = 8;
};
