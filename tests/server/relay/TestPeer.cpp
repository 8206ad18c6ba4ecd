/*
 * Runs one ENet client connection to a relay on loopback and sorts what arrives. Packets on the
 * state channel go through the StateChannel, the rest through the codec, and both paths share one
 * layout table: spawns, sent or received, fill it, and state reads look objects up in it. Nothing
 * is received until the caller runs Service, whose callback is where the connection flags and the
 * received lists change.
 */
#include "tests/server/relay/TestPeer.hpp"

#include <stdexcept>

#include "engine/net/MessageCodec.hpp"

TestPeer::TestPeer(uint16_t relayPort) {
    std::string error;
    _host = net::EnetHost::Client({}, error);
    if (!_host) throw std::runtime_error(error);
    _relay = _host->Connect("127.0.0.1", relayPort);
    // Getting a peer id does not make Connected() true; that waits until Service sees the
    // Connected event.
    if (_relay == net::NoPeer) throw std::runtime_error("no connection to the relay");
}

void TestPeer::Service() {
    _host->Service([this](const net::EnetEvent& event) {
        using Kind = net::EnetEvent::Kind;
        if (event.kind == Kind::Connected) _connected = true;
        if (event.kind == Kind::Disconnected) {
            _disconnected = true;
            _disconnectValue = event.value;
        }
        if (event.kind != Kind::Received) return;
        if (event.channel == net::Channel::State) {
            // The lookup returns null for an object whose spawn has not passed through here, or
            // whose despawn has been received.
            states.push_back(channel.Read(event.data, [this](net::ObjectId id) -> const net::Layout* {
                auto found = _layouts.find(id);
                return found == _layouts.end() ? nullptr : &found->second;
            }));
            return;
        }
        auto decoded = net::Decode(event.data);
        if (!decoded) {
            undecodable.push_back(decoded.Error());
            return;
        }
        if (const auto* spawn = std::get_if<net::Spawn>(&decoded.Value()))
            _layouts[spawn->Object] = spawn->Fields.layout;
        if (const auto* despawn = std::get_if<net::Despawn>(&decoded.Value())) {
            // From here on, state for this id finds no layout until another spawn brings one.
            _layouts.erase(despawn->Object);
            channel.Forget(despawn->Object);
        }
        // The move has to come last, because spawn and despawn point into the decoded value.
        messages.push_back(std::move(decoded.Value()));
    });
}

void TestPeer::Send(const net::Message& message) {
    if (const auto* spawn = std::get_if<net::Spawn>(&message)) _layouts[spawn->Object] = spawn->Fields.layout;
    bool clock = std::holds_alternative<net::Ping>(message) || std::holds_alternative<net::Pong>(message);
    SendRaw(clock ? net::Channel::Clock : net::Channel::Reliable, net::Encode(message));
}

void TestPeer::SendRaw(net::Channel channel, std::span<const uint8_t> bytes) {
    _host->Send(_relay, channel, bytes);
    _host->Flush();
}

void TestPeer::SendState(net::Tick tick, std::span<const net::OutgoingObject> objects) {
    SendRaw(net::Channel::State, channel.Write(tick, objects));
}

void TestPeer::Disconnect(net::EndReason reason) { _host->Disconnect(_relay, static_cast<uint32_t>(reason)); }
