#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/net/Messages.hpp"

// What the server lends the relay to decide who may join: the key session tokens are signed
// with (the front's own, so a token the HTTP API takes is the relay's credential) and the
// match runtime's word on who holds a seat in which race.
struct RelayAccess {
    std::string sessionKey;
    std::function<bool(const std::string& matchId, const std::string& userId)> isSeated;
};

// A connection's first packet, judged: its hello and the user its credential names, or why it
// may not join. The session's own rules (versions, schema, room) are checked after this.
struct Admission {
    std::optional<net::Hello> hello;
    std::string userId;
    net::Denied denied;
    bool Admitted() const { return hello.has_value(); }
};

// Reads the protocol version first (a peer of another version is told so even when the rest
// means something else to us), then the hello, then verifies the session token at nowSeconds
// exactly as the HTTP API does, and asks whether its user is seated in the match the session is
// named after. Nothing the hello claims about its sender is taken without the token.
Admission Admit(std::span<const uint8_t> packet, const RelayAccess& access, int64_t nowSeconds);
