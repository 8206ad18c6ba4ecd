#pragma once
#include <boost/describe/class.hpp>

#include "game/race/RunnerBehaviour.hpp"

// The runner of a seat the game server gave a bot. The peer holding the race when the course is
// built spawns and runs it: it pauses after every placement, runs while nothing is just ahead of
// it, and stops for a moment whenever an obstacle is. It never touches the camera, and every
// peer draws it faded on narrow passages.
class Bot final : public RunnerBehaviour<BotNetworkState> {
public:
    // Seconds of the pause after every placement, and of the stop for an obstacle ahead.
    static constexpr float PlacedPauseMin = 1;
    static constexpr float PlacedPauseMax = 2;
    static constexpr float ObstaclePauseMin = 0.5f;
    static constexpr float ObstaclePauseMax = 1.5f;
    // The look-ahead box: half (0.2, 0.65, 0.5), its centre 0.65 up and 0.2 along world +z from
    // the bot's feet, turned like the bot.
    static RunnerRules::Box LookAheadBox(const Vec3& feet, const Quat& rotation);

    bool Waiting() const { return State()._wait; }

protected:
    bool Decide(bool& move) override;
    void Placed(const Pose& pose) override;
    bool FadesOnNarrowPaths() const override { return true; }
    void LeaveRace() override;

    BOOST_DESCRIBE_CLASS(Bot, (RunnerBehaviour<BotNetworkState>), (), (), ())
};
