#pragma once
#include <boost/describe/enum.hpp>
#include <cstdint>

// What a runner is doing, which is also the animation it shows. The path's animation values
// use the same numbers, so a node's animation is a runner state as it stands.
enum class PlayerState : uint8_t {
    None = 0,  // no animation: the runner's animation is frozen
    Dead = 1,  // knocked down, waiting to be put back at a checkpoint
    Idle = 50,
    Crouch = 51,
    Running = 100,
    Climbing = 101,
    Rise = 102,
    Jump = 103,
    Landing = 104,
    Sad = 105,  // the race ended while the runner stood, knelt or ran
    Finish = 106,
    Hanging = 107,
    Dancing = 108,  // a qualifying or winning place
};
BOOST_DESCRIBE_ENUM(PlayerState, None, Dead, Idle, Crouch, Running, Climbing, Rise, Jump, Landing, Sad,
                    Finish, Hanging, Dancing)
