/*
 * Sends the wall's boxes out along local X one after another and brings each back. A timer in the
 * state starts at most one idle box each time it expires, and every active box then moves on its
 * own phase until it is back at 0 and goes idle. Timer, flags and phases all live in the state, so
 * a peer that continues from a received state makes the same launches.
 */
#include "game/obstacles/PunchingWall.hpp"

#include "engine/tween/Ease.hpp"

std::vector<GameObject*> PunchingWall::MovingParts() const {
    return phase::Elements(_boxes, NUM, GetGameObject(), "boxes");
}

void PunchingWall::Initialise(PunchingWallState& state) const {
    // With no timer running, the first Advance launches a box at once.
    state.timer = net::TickTimer::None();
    for (size_t i = 0; i < NUM; ++i) {
        state.active[i] = false;
        state.percentages[i] = 0.0f;
        state.directions[i] = true;
    }
}

void PunchingWall::Advance(PunchingWallState& state, const phase::TickContext& tick) const {
    if (!state.timer.IsRunning() || state.timer.TargetTick() <= tick.tick) {
        // The box to try first is a choice of the wall and the tick, so every peer makes it.
        const int start = phase::Pick(tick, static_cast<int>(NUM));
        // The search wraps past the last box; if all are out, none starts and the timer is still
        // set again.
        for (size_t k = 0; k < NUM; ++k) {
            const size_t i = (start + k) % NUM;
            if (!state.active[i]) {
                state.active[i] = true;
                break;
            }
        }
        // At 60 ticks a second, a launch at tick 100 sets the next for tick 160.
        state.timer = phase::TimerAt(tick.tick + static_cast<net::Tick>(tick.ticksPerSecond));
    }
    const float in = phase::StepOf(tick.delta, _durationIn);
    const float out = phase::StepOf(tick.delta, _durationOut);
    for (size_t i = 0; i < NUM; ++i) {
        if (!state.active[i]) continue;
        float b = state.percentages[i];
        // A box at 0 heads out whatever its old direction; it keeps going until its phase reaches
        // 1, then returns and cannot turn out again before 0.
        bool f = b <= 0 ? true : state.directions[i] && b < 1;
        b = f ? b + in : b - out;
        if (b <= 0) state.active[i] = false;
        state.percentages[i] = b;
        state.directions[i] = f;
    }
}

void PunchingWall::Pose(const PunchingWallState& state) {
    for (size_t i = 0; i < NUM && i < PartCount(); ++i) {
        // Both curves give 0 at phase 0 and 1 at phase 1, so changing curve at the turn causes no
        // jump.
        const Ease ease = state.directions[i] ? Ease::InElastic : Ease::OutQuad;
        Vec3 position = Rest(i).position;
        position.x = easing::Between(ease, _xMin, _xMax, state.percentages[i]);
        SetPart(i, position, Rest(i).rotation);
    }
}
