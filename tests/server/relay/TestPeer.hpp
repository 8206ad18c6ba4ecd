#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/net/Enet.hpp"
#include "engine/net/Layout.hpp"
#include "engine/net/Messages.hpp"
#include "engine/net/StateChannel.hpp"

// A session peer with nothing of the game in it: the transport, the codec and a state channel,
// for the relay's tests. The test's loop calls Service; what arrives is kept in order.
class TestPeer {
public:
    explicit TestPeer(uint16_t relayPort);

    void Service();
    bool Connected() const { return _connected; }
    bool Disconnected() const { return _disconnected; }
    uint32_t DisconnectValue() const { return _disconnectValue; }

    // A message on its channel: ping on the clock channel, the rest reliable.
    void Send(const net::Message& message);
    void SendRaw(net::Channel channel, std::span<const uint8_t> bytes);
    // A state packet of our objects for tick.
    void SendState(net::Tick tick, std::span<const net::OutgoingObject> objects);
    // Lets go of the relay as a closing game would: the value carries the reason.
    void Disconnect(net::EndReason reason = net::EndReason::Left);

    // Every message received, in order; packets the codec refused as their reasons.
    std::vector<net::Message> messages;
    std::vector<std::string> undecodable;
    // Every state packet read from the relay, and the channel's view of the objects.
    std::vector<net::StateRead> states;
    net::StateChannel channel;

    template <class T>
    std::vector<T> All() const {
        std::vector<T> found;
        for (const auto& m : messages)
            if (const T* t = std::get_if<T>(&m)) found.push_back(*t);
        return found;
    }
    template <class T>
    bool Has() const {
        return !All<T>().empty();
    }
    // The state of an object as the newest state packet left it; null when it has none.
    const net::ObjectState* StateOf(net::ObjectId id) const { return channel.Latest().Find(id); }

private:
    std::unique_ptr<net::EnetHost> _host;
    net::PeerId _relay = net::NoPeer;
    bool _connected = false;
    bool _disconnected = false;
    uint32_t _disconnectValue = 0;
    // Layouts of the objects spawned here, learnt from their spawns.
    std::map<net::ObjectId, net::Layout> _layouts;
};
