/*
 * Carries messages over one ENet peer and adds up the payload bytes per channel in each direction.
 * Connect only starts the attempt; the state becomes connected when Poll services the host and
 * sees the event, so the owner has to keep polling before Send has any effect.
 */
#include "CountedLink.hpp"

std::unique_ptr<CountedLink> CountedLink::Connect(const std::string& host, uint16_t port) {
    std::unique_ptr<CountedLink> link(new CountedLink());
    std::string error;
    link->_host = net::EnetHost::Client(net::EnetOptions{}, error);
    if (link->_host) link->_peer = link->_host->Connect(host, port);
    // A failed start still returns a link, already disconnected, so the caller learns of it from
    // the state and not from a null pointer.
    if (!link->_host || link->_peer == net::NoPeer) link->_state = State::Disconnected;
    return link;
}

CountedLink::~CountedLink() {
    if (_host) _host->Flush();
}

void CountedLink::Send(net::Channel channel, std::span<const uint8_t> bytes) {
    if (_state != State::Connected) return;
    // Only bytes the host accepted are counted.
    if (_host->Send(_peer, channel, bytes)) _payload.sent[static_cast<size_t>(channel)] += bytes.size();
}

std::vector<net::RelayLink::Event> CountedLink::Poll() {
    std::vector<Event> events;
    if (!_host || _state == State::Disconnected) return events;
    _host->Service([&](const net::EnetEvent& event) {
        if (event.peer != _peer) return;
        switch (event.kind) {
            case net::EnetEvent::Kind::Connected:
                _state = State::Connected;
                events.push_back({Event::Kind::Connected, net::Channel::Reliable, {}, {}});
                break;
            case net::EnetEvent::Kind::Received:
                _payload.received[static_cast<size_t>(event.channel)] += event.data.size();
                // The list outlives the callback, so the bytes are copied into it.
                events.push_back({Event::Kind::Received,
                                  event.channel,
                                  std::vector<uint8_t>(event.data.begin(), event.data.end()),
                                  {}});
                break;
            case net::EnetEvent::Kind::Disconnected:
                _state = State::Disconnected;
                events.push_back({Event::Kind::Disconnected, net::Channel::Reliable, {}, "the relay went"});
                break;
        }
    });
    return events;
}

void CountedLink::Close() {
    if (!_host || _state == State::Disconnected) return;
    _host->Disconnect(_peer);
    _host->Flush();
    // Set here directly, so later polls return at once and a close from this side produces no
    // Disconnected event.
    _state = State::Disconnected;
}
