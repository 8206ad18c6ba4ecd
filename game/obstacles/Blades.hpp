#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Ref.hpp"
#include "game/obstacles/MovingObstacle.hpp"
#include "game/obstacles/RowState.hpp"

// Six blades that slide sideways (local X, between the position limits set on the template)
// and spin about their own Y as they go, each on its own phase.
class Blades final : public MovingObstacle<RowState<6>> {
public:
    std::vector<GameObject*> MovingParts() const override;
    static constexpr size_t NUM = 6;

    void Advance(RowState<6>& state, const phase::TickContext& tick) const override;
    void Pose(const RowState<6>& state) override;

private:
    std::vector<Ref<GameObject>> _blades;
    float _bladePositionXMin = 0;
    float _bladePositionXMax = 0;
    float _duration = 3;

    BOOST_DESCRIBE_CLASS(Blades, (MovingObstacle<RowState<6>>), (), (),
                         (_blades, _bladePositionXMin, _bladePositionXMax, _duration))
};
