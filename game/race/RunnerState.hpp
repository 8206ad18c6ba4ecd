#pragma once
#include <boost/describe/class.hpp>

#include "engine/net/NetworkedState.hpp"
#include "game/race/K.hpp"

// What every peer knows of a human runner, written by the peer that runs it, in the order the
// fields travel: its state (a PlayerState), the game-server user it races for, its line, the
// deadline of its knock-down, and its progress along the line in percent.
struct PlayerNetworkState {
    net::Int _state{0, 255};
    net::String<36> _userId;
    net::Int _lineIndex{0, K::MaxPlayerCount - 1};
    net::TickTimer _timer;
    net::Float _percentage{0, 100, 0.001f};
};
BOOST_DESCRIBE_STRUCT(PlayerNetworkState, (), (_state, _userId, _lineIndex, _timer, _percentage))

// A bot's: the human's fields, then whether it must pause before its next decision (set each
// time it is placed on the course). Its timer is also the end of its current pause.
struct BotNetworkState : PlayerNetworkState {
    net::Bool _wait;
};
BOOST_DESCRIBE_STRUCT(BotNetworkState, (PlayerNetworkState), (_wait))
