/*
 * Carries the runner's traffic over one EnetHost with a single peer. Connect parses the address
 * and starts the attempt; the state becomes Connected only when a later Poll services the host and
 * sees the event. Poll also turns the host's events into the link's own, while Send and Close act
 * on the same host and peer. A failed start is kept in _failure until the first Poll reports it.
 */
#include "engine/net/EnetLink.hpp"

#include <charconv>

#include "base/Address.hpp"
#include "engine/net/Messages.hpp"

namespace net {

std::unique_ptr<EnetLink> EnetLink::Connect(const std::string& address) {
    std::unique_ptr<EnetLink> link(new EnetLink());
    // The last colon splits off the port: "[::1]:7000" gives port 7000 and leaves "[::1]" for
    // Bare.
    size_t colon = address.rfind(':');
    int port = 0;
    if (colon != std::string::npos) {
        const char* begin = address.data() + colon + 1;
        const char* end = address.data() + address.size();
        auto [at, error] = std::from_chars(begin, end, port);
        // Text after the digits, no digits or a number too big for int all end as port 0; 70000
        // parses and is refused by the range check below.
        if (error != std::errc() || at != end) port = 0;
    }
    if (port <= 0 || port > 65535) {
        link->_state = State::Disconnected;
        link->_failure = "not a relay address: " + address;
        return link;
    }
    std::string host = Address::Bare(address.substr(0, colon));
    EnetOptions options;
    std::string error;
    link->_host = EnetHost::Client(options, error);
    if (link->_host) link->_peer = link->_host->Connect(host, static_cast<uint16_t>(port));
    if (!link->_host || link->_peer == NoPeer) {
        link->_state = State::Disconnected;
        link->_failure = error.empty() ? "cannot reach " + address : error;
    }
    return link;
}

EnetLink::~EnetLink() {
    // What was queued (a leave, say) goes before the host drops the connection.
    if (_host) _host->Flush();
}

void EnetLink::Send(Channel channel, std::span<const uint8_t> bytes) {
    // Before the Connected event a packet is dropped without a word. The payload counts only what
    // the host accepted.
    if (_state == State::Connected && _host->Send(_peer, channel, bytes))
        _payload.sent[static_cast<size_t>(channel)] += bytes.size();
}

std::vector<RelayLink::Event> EnetLink::Poll() {
    std::vector<Event> events;
    if (!_failure.empty()) {
        events.push_back({Event::Kind::Disconnected, Channel::Reliable, {}, std::move(_failure)});
        // A moved-from string may hold anything, and a leftover would report the failure again.
        _failure.clear();
        return events;
    }
    if (!_host || _state == State::Disconnected) return events;
    _host->Service([&](const EnetEvent& event) {
        if (event.peer != _peer) return;
        switch (event.kind) {
            case EnetEvent::Kind::Connected:
                _state = State::Connected;
                events.push_back({Event::Kind::Connected, Channel::Reliable, {}, {}});
                break;
            case EnetEvent::Kind::Received:
                _payload.received[static_cast<size_t>(event.channel)] += event.data.size();
                // The bytes are copied because the packet is freed once this callback returns.
                events.push_back({Event::Kind::Received,
                                  event.channel,
                                  std::vector<uint8_t>(event.data.begin(), event.data.end()),
                                  {}});
                break;
            case EnetEvent::Kind::Disconnected:
                _state = State::Disconnected;
                events.push_back(
                    {Event::Kind::Disconnected,
                     Channel::Reliable,
                     {},
                     event.value == 0 ? "the relay stopped answering" : "the relay let the connection go"});
                break;
        }
    });
    return events;
}

void EnetLink::Close() {
    if (!_host || _state == State::Disconnected) return;
    // What the runner queued (its leave) goes first. The disconnect follows at once and carries
    // the same reason: ENet drops a message it has not handed over yet when the disconnect comes
    // in the same batch, and a game that quits sends nothing after this.
    _host->Flush();
    _host->DropNow(_peer, static_cast<uint32_t>(EndReason::Left));
    // DropNow raises no event, so the state is set here; a later Poll returns nothing.
    _state = State::Disconnected;
}

}  // namespace net
