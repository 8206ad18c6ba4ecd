#pragma once
#include "engine/math/Math.hpp"
#include "game/race/PlayerState.hpp"

// Where a runner is one query later: its world position, the camera's offset, its progress as a
// fraction of the course, its heading in degrees about +y (0 faces +z) and its state. Each query
// makes a new one for the caller.
struct Pose {
    Vec3 position{0, 0, 0};
    Vec3 cameraOffset{0, 0, 0};
    float percentage = 0;
    float angle = 0;
    PlayerState state = PlayerState::None;
};
