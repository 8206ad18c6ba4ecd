#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// The session's transport: a thin owner of one ENet host, for the relay (which listens) and for a
// peer (which connects). It never waits: the caller's loop calls Service, which sends and
// receives what is due and hands each event to a callback on the caller's thread.
namespace net {
// The three channels every connection opens, each with its own delivery.
enum class Channel : uint8_t {
    Reliable = 0,  // the session's messages: reliable and in order
    State = 1,     // state packets: unreliable and sequenced (a late packet is dropped)
    Clock = 2,     // ping and pong: unsequenced, so a late one still measures something
};
inline constexpr size_t ChannelCount = 3;

// The longest packet either end sends or takes (MessageCodec's bound; state packets stay below
// it). ENet refuses a longer one before it reaches us.
inline constexpr size_t MaxPacketBytes = 1200;

// A connection as the host names it: never 0, never reused by the same host, so a stale id
// simply names nobody.
using PeerId = uint64_t;
inline constexpr PeerId NoPeer = 0;

struct EnetEvent {
    enum class Kind { Connected, Received, Disconnected };
    Kind kind = Kind::Received;
    PeerId peer = NoPeer;
    Channel channel = Channel::Reliable;
    // A received packet; valid only during the callback.
    std::span<const uint8_t> data;
    // The number a connect or disconnect carried (0 for a timeout).
    uint32_t value = 0;
};

struct EnetOptions {
    // Connections the host holds at once.
    size_t peers = 1;
    // A peer that acknowledges nothing for this long is gone; ENet gives up on it between half
    // of this and this.
    uint32_t timeoutMillis = 10'000;
    // ENet's own keep-alive while nothing else is sent.
    uint32_t pingMillis = 500;
    size_t maxPacketBytes = MaxPacketBytes;
    // What a peer's undelivered incoming packets may hold before ENet stops taking more from it.
    size_t maxWaitingBytes = 64 * 1024;
    // Events one Service call hands out at most, so a flood cannot hold the caller's loop.
    size_t maxEventsPerService = 4096;
};

class EnetHost {
public:
    // Listens on address:port (IPv4 or a name; port 0 takes any free one); null with the reason.
    static std::unique_ptr<EnetHost> Listen(const std::string& address, uint16_t port,
                                            const EnetOptions& options, std::string& error);
    // A host that only connects out.
    static std::unique_ptr<EnetHost> Client(const EnetOptions& options, std::string& error);
    // Every connection is dropped at once (the other side hears of it once, unreliably).
    ~EnetHost();
    EnetHost(const EnetHost&) = delete;
    EnetHost& operator=(const EnetHost&) = delete;

    // Starts connecting; a Connected or Disconnected event tells how it went. NoPeer when the
    // address does not resolve or every peer slot is taken.
    PeerId Connect(const std::string& address, uint16_t port, uint32_t value = 0);

    // Sends what is queued, receives what has come and calls onEvent for each event, without
    // waiting; then sends what the callbacks queued. onEvent may send and disconnect.
    void Service(const std::function<void(const EnetEvent&)>& onEvent);
    // Queues a packet with its channel's delivery; false for a peer that is not connected or a
    // packet longer than the host allows.
    bool Send(PeerId peer, Channel channel, std::span<const uint8_t> bytes);
    // Sends what is queued now rather than at the next Service.
    void Flush();
    // Disconnects once what is queued for the peer has been delivered; a Disconnected event
    // follows. Packets from it are still received meanwhile.
    void Disconnect(PeerId peer, uint32_t value = 0);
    // Drops the peer at once: it is told once, unreliably, and no event follows.
    void DropNow(PeerId peer, uint32_t value = 0);

    bool IsConnected(PeerId peer) const;
    size_t ConnectedPeers() const;
    uint16_t Port() const;
    // "a.b.c.d:port" of the other end; empty for an unknown peer.
    std::string AddressOf(PeerId peer) const;
    // ENet's smoothed round trip to the peer.
    uint32_t RoundTripMillis(PeerId peer) const;
    // The UDP socket's descriptor, for a loop that waits until something arrives; still the
    // host's own (never close it).
    int SocketHandle() const;

    // Every datagram the host receives passes through the filter first; true drops it, as if
    // the network had lost it (tests inject loss this way). An empty filter keeps everything.
    using ReceiveFilter = std::function<bool(std::span<const uint8_t> datagram)>;
    void SetReceiveFilter(ReceiveFilter filter);

    // UDP traffic since the host was made, headers of ENet included (not those of IP and UDP).
    struct Traffic {
        uint64_t sentBytes = 0;
        uint64_t sentDatagrams = 0;
        uint64_t receivedBytes = 0;
        uint64_t receivedDatagrams = 0;
    };
    Traffic Totals() const;

private:
    struct Impl;
    explicit EnetHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};
}  // namespace net
