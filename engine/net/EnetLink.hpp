#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/Enet.hpp"
#include "engine/net/RelayLink.hpp"

namespace net {
// The runner's connection to the relay over ENet: one client host with one peer, serviced when
// the runner polls it (the frame's network stage).
class EnetLink final : public RelayLink {
public:
    // Starts connecting to "host:port" (an IPv6 host in brackets); a link that cannot even start
    // is disconnected at once, and its first poll says why.
    static std::unique_ptr<EnetLink> Connect(const std::string& address);
    ~EnetLink() override;

    State GetState() const override { return _state; }
    void Send(Channel channel, std::span<const uint8_t> bytes) override;
    std::vector<Event> Poll() override;
    void Close() override;

    // What this link has put on the wire and taken off it so far, ENet's headers included.
    EnetHost::Traffic Totals() const { return _host ? _host->Totals() : EnetHost::Traffic{}; }
    // The runner's own bytes by channel, without ENet's headers.
    struct Payload {
        std::array<uint64_t, ChannelCount> sent{}, received{};
    };
    const Payload& Payloads() const { return _payload; }

private:
    EnetLink() = default;

    std::unique_ptr<EnetHost> _host;
    PeerId _peer = NoPeer;
    State _state = State::Connecting;
    std::string _failure;
    Payload _payload;
};
}  // namespace net
