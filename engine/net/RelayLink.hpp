#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/net/Enet.hpp"

namespace net {
// What the runner needs of a connection to the relay, so that it runs over ENet in the game and
// over an in-process queue in tests. Everything happens on the main thread: Poll hands over what
// arrived since the last call, in arrival order.
class RelayLink {
public:
    enum class State { Connecting, Connected, Disconnected };

    struct Event {
        enum class Kind { Connected, Received, Disconnected };
        Kind kind = Kind::Received;
        Channel channel = Channel::Reliable;
        std::vector<uint8_t> bytes;
        // Why the connection went, for a Disconnected event.
        std::string reason;
    };

    virtual ~RelayLink() = default;
    virtual State GetState() const = 0;
    // Queues bytes for the relay; nothing happens once disconnected.
    virtual void Send(Channel channel, std::span<const uint8_t> bytes) = 0;
    // The events since the last call: the connection made, packets, the connection lost.
    virtual std::vector<Event> Poll() = 0;
    // Goes after what was queued has been sent; no Disconnected event follows.
    virtual void Close() = 0;
};
}  // namespace net
