#pragma once
#include <boost/describe/class.hpp>

#include "engine/net/NetworkedState.hpp"

// The race session's input record, one per player per tick.
struct PlayerInput {
    // True while the player holds the screen.
    net::Networked<bool> move;
};
BOOST_DESCRIBE_STRUCT(PlayerInput, (), (move))
