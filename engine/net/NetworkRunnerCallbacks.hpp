#pragma once
#include <cstdint>

#include "engine/net/PlayerIndex.hpp"

namespace net {
class NetworkInput;
class NetworkRunner;

// Why a runner stopped.
enum class ShutdownReason : uint8_t {
    Ok = 0,                // asked to (the game shut it down)
    SessionEnded = 1,      // the relay ended the session
    Denied = 2,            // the relay refused the join
    ConnectionFailed = 3,  // no connection to the relay, or no answer in time
    ConnectionLost = 4,    // the connection went while in the session
    Malformed = 5,         // the relay sent something that is not a message
    AlreadyStarted = 6,    // StartGame on a runner that had started once
};
const char* ToString(ShutdownReason reason);

// What the runner tells the game, on the main thread. Every call has a default that does
// nothing, so a game overrides what it needs.
class NetworkRunnerCallbacks {
public:
    virtual ~NetworkRunnerCallbacks() = default;
    // Once a tick, for the local player's input of that tick.
    virtual void OnInput(NetworkRunner& /*runner*/, NetworkInput& /*input*/) {}
    virtual void OnPlayerJoined(NetworkRunner& /*runner*/, PlayerIndex /*player*/) {}
    virtual void OnPlayerLeft(NetworkRunner& /*runner*/, PlayerIndex /*player*/) {}
    // The connection to the relay went while in the session; shutdown follows.
    virtual void OnDisconnected(NetworkRunner& /*runner*/) {}
    virtual void OnShutdown(NetworkRunner& /*runner*/, ShutdownReason /*reason*/) {}
    virtual void OnSceneLoadStart(NetworkRunner& /*runner*/) {}
    virtual void OnSceneLoadDone(NetworkRunner& /*runner*/) {}
};
}  // namespace net
