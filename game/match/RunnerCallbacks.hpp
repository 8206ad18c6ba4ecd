#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/net/NetworkRunnerCallbacks.hpp"

// On the race session's object: gives each tick's local input and leaves the match when the
// connection to the session's server goes. The runner adds it when the session starts.
class RunnerCallbacks final : public Behaviour, public net::NetworkRunnerCallbacks {
public:
    // `move` is whether the primary pointer is held (mouse button 0, or a finger on the screen).
    void OnInput(net::NetworkRunner& runner, net::NetworkInput& input) override;
    void OnDisconnected(net::NetworkRunner& runner) override;

    BOOST_DESCRIBE_CLASS(RunnerCallbacks, (), (), (), ())
};
