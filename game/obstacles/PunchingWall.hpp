#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Ref.hpp"
#include "game/obstacles/MovingObstacle.hpp"
#include "game/obstacles/RowState.hpp"

struct PunchingWallState {
    net::TickTimer timer;
    net::Array<net::Bool, 5> active;
    net::Array<phase::Phase, 5> percentages;
    net::Array<net::Bool, 5> directions;
};
BOOST_DESCRIBE_STRUCT(PunchingWallState, (), (timer, active, percentages, directions))

// Five boxes that punch out of the wall one after another: each second the timer wakes one box
// that rests, which pushes out from xMin to xMax (local X) over durationIn, swinging about its
// rest first, turns at the top and comes back over durationOut.
class PunchingWall final : public MovingObstacle<PunchingWallState> {
public:
    std::vector<GameObject*> MovingParts() const override;
    static constexpr size_t NUM = 5;

    void Initialise(PunchingWallState& state) const override;
    void Advance(PunchingWallState& state, const phase::TickContext& tick) const override;
    void Pose(const PunchingWallState& state) override;

private:
    std::vector<Ref<GameObject>> _boxes;
    float _xMin = 0;
    float _xMax = 0;
    float _durationIn = 2;
    float _durationOut = 0.5f;

    BOOST_DESCRIBE_CLASS(PunchingWall, (MovingObstacle<PunchingWallState>), (), (),
                         (_boxes, _xMin, _xMax, _durationIn, _durationOut))
};
