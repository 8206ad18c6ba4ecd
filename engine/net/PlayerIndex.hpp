#pragma once
#include <cstdint>

namespace net {
// A player's place in a session: 1..MaxPlayers, given on join and never reused within the
// session; 0 means nobody (an ownerless object, no master yet).
using PlayerIndex = uint8_t;
inline constexpr PlayerIndex NoPlayer = 0;
inline constexpr PlayerIndex MaxPlayers = 4;

constexpr bool IsPlayerIndex(int index) { return index >= 1 && index <= MaxPlayers; }
}  // namespace net
