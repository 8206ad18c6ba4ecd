/*
 * Writes the pointer state into the runner's input as a PlayerInput, and passes a disconnect on to
 * the current MatchController, if there is one.
 */
#include "game/match/RunnerCallbacks.hpp"

#include "engine/input/Input.hpp"
#include "engine/net/NetworkInput.hpp"
#include "game/match/MatchController.hpp"
#include "game/match/PlayerInput.hpp"

void RunnerCallbacks::OnInput(net::NetworkRunner& /*runner*/, net::NetworkInput& input) {
    PlayerInput record;
    // Without an installed input the button is not queried and the record says false.
    record.move = Input::Installed() && Input::GetMouseButton(0);
    input.Set(record);
}

void RunnerCallbacks::OnDisconnected(net::NetworkRunner& /*runner*/) {
    if (MatchController::Instance) MatchController::Instance->LeaveMatch();
}
