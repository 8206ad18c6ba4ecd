#include "game/obstacles/Fences.hpp"

#include "engine/tween/Ease.hpp"

std::vector<GameObject*> Fences::MovingParts() const {
    return phase::Elements(_fences, NUM, GetGameObject(), "fences");
}

void Fences::Advance(RowState<6>& state, const phase::TickContext& tick) const {
    phase::BackAndForthEach(state.percentages, state.directions, phase::StepOf(tick.delta, _upDuration),
                            phase::StepOf(tick.delta, _downDuration));
}

void Fences::Pose(const RowState<6>& state) {
    for (size_t i = 0; i < NUM && i < PartCount(); ++i) {
        // Rising: fast off the bottom, soft at the top. Falling (the phase running down from 1):
        // it hangs near the top most of the way, then drops. Both curves meet at the ends.
        const Ease ease = state.directions[i] ? Ease::OutQuad : Ease::OutExpo;
        Vec3 position = Rest(i).position;
        position.y = easing::Between(ease, _bladePositionYMin, _bladePositionYMax, state.percentages[i]);
        SetPart(i, position, Rest(i).rotation);
    }
}
