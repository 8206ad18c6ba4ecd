#include "game/race/Player.hpp"

#include "engine/net/NetworkRunner.hpp"
#include "game/match/PlayerInput.hpp"
#include "game/race/CameraFollow.hpp"
#include "game/race/GameStateController.hpp"

bool Player::Decide(bool& move) {
    // A tick without this player's input moves nothing.
    PlayerInput input;
    if (!GetInput(input)) return false;
    move = input.move;
    return true;
}

void Player::Placed(const Pose& pose) {
    CameraFollow* camera = CameraFollow::Instance.Get();
    if (!camera) return;
    camera->SetOffset(pose.cameraOffset, true);
    camera->SetTarget(Visual(), true);
}

void Player::Stepped(const Pose& pose) {
    if (CameraFollow* camera = CameraFollow::Instance.Get()) camera->SetOffset(pose.cameraOffset, true);
}

void Player::LeaveRace() {
    if (GameStateController* race = Race()) race->DespawnPlayer(StateAuthority());
}

void Player::Left(bool hadState) {
    // The camera lets go of the runner it follows; one that follows something else keeps it.
    CameraFollow* camera = CameraFollow::Instance.Get();
    if (hadState && camera && camera->Target() == Visual()) camera->SetTarget(nullptr, false);
}
