/*
 * Reports each spawned course piece to its runner's race object, if any.
 */
#include "game/obstacles/CoursePiece.hpp"

#include "game/race/GameStateController.hpp"

void CoursePiece::Spawned() {
    if (GameStateController* race = GameStateController::ForRunner(Runner())) race->OnObstacleSpawned(*this);
}
