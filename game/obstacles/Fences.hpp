#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Ref.hpp"
#include "game/obstacles/MovingObstacle.hpp"
#include "game/obstacles/RowState.hpp"

// Six fences that rise slowly out of their slots (local Y, between the position limits set on
// the template) and drop fast, each on its own phase.
class Fences final : public MovingObstacle<RowState<6>> {
public:
    std::vector<GameObject*> MovingParts() const override;
    static constexpr size_t NUM = 6;

    void Advance(RowState<6>& state, const phase::TickContext& tick) const override;
    void Pose(const RowState<6>& state) override;

private:
    std::vector<Ref<GameObject>> _fences;
    float _bladePositionYMin = 0;
    float _bladePositionYMax = 0;
    float _upDuration = 3;
    float _downDuration = 1;

    BOOST_DESCRIBE_CLASS(Fences, (MovingObstacle<RowState<6>>), (), (),
                         (_fences, _bladePositionYMin, _bladePositionYMax, _upDuration, _downDuration))
};
