#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// One of the four lanes of a course piece: the nodes a runner passes, in order. A piece carries
// four of them on "Path/0" to "Path/3", one per seat.
class Path final : public Behaviour {
public:
    // Flags of the segment that starts at a node.
    enum Option : uint32_t {
        None = 0,
        // The runner faces along the line; without it, it faces +z.
        Angle = 1,
        // With Angle: the heading blends into the next node's along the segment.
        Lerp = 2,
        // The runner is carried forward whether or not the player holds the screen.
        Auto = 4,
        // A narrow passage: the other runners are drawn faded there.
        Narrow = 8,
        // Lower speed.
        Slow = 16,
    };
    // The runner's state on a segment while it is not advancing.
    enum class IdleAnimation : uint8_t { None = 0, Idle = 50, KneelingDown = 51 };
    // The runner's state on a segment while it advances.
    enum class RunningAnimation : uint8_t {
        None = 0,
        Run = 100,
        Climbing = 101,
        Rise = 102,
        JumpingUp = 103,
        Landing = 104,
        Hanging = 107,
    };

    struct Node {
        // From the piece's origin (the piece's rotation is not applied).
        Vec3 position{0, 0, 0};
        // The camera's offset from the runner on the segment that starts here.
        Vec3 cameraOffset{0, 0, 0};
        // Flags, authored as a list of names (["Angle", "Auto"]).
        Option options = None;
        IdleAnimation idleAnimation = IdleAnimation::Idle;
        RunningAnimation runningAnimation = RunningAnimation::Run;
    };

    std::vector<Node> nodes;

    static bool Has(Option options, Option flag) { return (options & flag) != 0; }

private:
    BOOST_DESCRIBE_CLASS(Path, (), (nodes), (), ())
};
BOOST_DESCRIBE_ENUM(Path::Option, None, Angle, Lerp, Auto, Narrow, Slow)
BOOST_DESCRIBE_ENUM(Path::IdleAnimation, None, Idle, KneelingDown)
BOOST_DESCRIBE_ENUM(Path::RunningAnimation, None, Run, Climbing, Rise, JumpingUp, Landing, Hanging)
BOOST_DESCRIBE_STRUCT(Path::Node, (), (position, cameraOffset, options, idleAnimation, runningAnimation))
