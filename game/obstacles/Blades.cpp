#include "game/obstacles/Blades.hpp"

#include "engine/tween/Ease.hpp"

std::vector<GameObject*> Blades::MovingParts() const {
    return phase::Elements(_blades, NUM, GetGameObject(), "blades");
}

void Blades::Advance(RowState<6>& state, const phase::TickContext& tick) const {
    const float step = phase::StepOf(tick.delta, _duration);
    phase::BackAndForthEach(state.percentages, state.directions, step, step);
}

void Blades::Pose(const RowState<6>& state) {
    for (size_t i = 0; i < NUM && i < PartCount(); ++i) {
        const float t = state.percentages[i];
        Vec3 position = Rest(i).position;
        position.x = easing::Between(Ease::InOutQuad, _bladePositionXMin, _bladePositionXMax, t);
        // The spin follows the phase: one turn for each second of the run, back as it runs back.
        SetPart(i, position, Rest(i).rotation * phase::Turn(phase::Axis::Y, 360 * _duration * t));
    }
}
