/*
 * Decides whether a bot runs or stands: an unexpired pause holds it, a fresh placement or an
 * obstacle ahead starts a new random pause, and otherwise it moves.
 */
#include "game/race/Bot.hpp"

#include "base/Random.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"

RunnerRules::Box Bot::LookAheadBox(const Vec3& feet, const Quat& rotation) {
    // Unturned, the box spans from 0.3 behind the feet to 0.7 ahead, and from the feet up to 1.3.
    return {feet + Vec3(0, 0.65f, 0.2f), Vec3(0.2f, 0.65f, 0.5f), rotation};
}

bool Bot::Decide(bool& move) {
    const net::TickClock& clock = Runner()->Clock();
    // Paused (or just back on its feet): it stands, even where the course would carry it.
    if (State()._timer.IsRunning() && !State()._timer.Expired(clock)) return false;
    move = false;
    // The flag is used up here, so the placement pause counts from this decision, which skips the
    // obstacle test.
    if (State()._wait) {
        State()._wait = false;
        State()._timer =
            net::TickTimer::CreateFromSeconds(clock, Random::Range(PlacedPauseMin, PlacedPauseMax));
    } else if (RunnerRules::HitsObstacle(GetGameObject().GetScene(),
                                         LookAheadBox(Placement().Position(), Placement().Rotation()))) {
        State()._timer =
            net::TickTimer::CreateFromSeconds(clock, Random::Range(ObstaclePauseMin, ObstaclePauseMax));
    } else {
        move = true;
    }
    return true;
}

void Bot::Placed(const Pose&) { State()._wait = true; }

void Bot::LeaveRace() {
    net::NetworkRunner* runner = Runner();
    if (runner && Object()) runner->Despawn(*Object());
}
