#pragma once
#include <boost/describe/class.hpp>

#include "game/race/RunnerBehaviour.hpp"

// The runner of a human player. Each peer spawns its own player's runner and runs it: it
// advances while the player holds the screen (the tick's input), keeps the camera on itself,
// and is removed from the race by the race object when it is out after round 1.
class Player final : public RunnerBehaviour<PlayerNetworkState> {
protected:
    bool Decide(bool& move) override;
    void Placed(const Pose& pose) override;
    void Stepped(const Pose& pose) override;
    // Everyone's runner but the local player's own.
    bool FadesOnNarrowPaths() const override { return !HasInputAuthority(); }
    void LeaveRace() override;
    void Left(bool hadState) override;

    BOOST_DESCRIBE_CLASS(Player, (RunnerBehaviour<PlayerNetworkState>), (), (), ())
};
