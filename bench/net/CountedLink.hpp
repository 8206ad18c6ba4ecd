#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/Enet.hpp"
#include "engine/net/RelayLink.hpp"

// The runner's connection to the relay over ENet, as the game's EnetLink makes it (one client
// host with one peer and the same options), keeping the host so that ENet's traffic counters
// of this one peer can be read.
class CountedLink final : public net::RelayLink {
public:
    static std::unique_ptr<CountedLink> Connect(const std::string& host, uint16_t port);
    ~CountedLink() override;

    State GetState() const override { return _state; }
    void Send(net::Channel channel, std::span<const uint8_t> bytes) override;
    std::vector<Event> Poll() override;
    void Close() override;

    // What this peer has sent and received so far, ENet's headers included.
    net::EnetHost::Traffic Totals() const { return _host ? _host->Totals() : net::EnetHost::Traffic{}; }
    // The runner's own bytes, without ENet's headers, by channel.
    struct Payload {
        std::array<uint64_t, net::ChannelCount> sent{}, received{};
    };
    const Payload& Payloads() const { return _payload; }

private:
    CountedLink() = default;

    std::unique_ptr<net::EnetHost> _host;
    net::PeerId _peer = net::NoPeer;
    State _state = State::Connecting;
    Payload _payload;
};
