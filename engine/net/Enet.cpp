/*
 * Wraps one ENet host per EnetHost and turns ENet's peer pointers into ids that are handed out
 * once. Impl owns the host and the map from id to peer; a peer's data field holds the id for the
 * way back. Listen and Client both build an Impl through Make. Connect and the connect event in
 * Service add peers, while the disconnect event and DropNow remove them. Packets queued by Send go
 * out with the next Service or Flush at the latest, and both then move ENet's traffic counters
 * into the totals.
 */
#include "engine/net/Enet.hpp"

#include <enet/enet.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "engine/net/MessageCodec.hpp"
#include "engine/net/StateChannel.hpp"

namespace net {
static_assert(MaxPacketBytes == MaxMessageBytes, "the transport carries the codec's longest message");
static_assert(MaxStatePacketBytes < MaxPacketBytes, "state packets fit the transport");

namespace {
// The result is kept in a static, so a failed start is not tried again: later calls report the
// same error. ENet is shut down at exit only if it started.
bool InitialiseOnce(std::string& error) {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = enet_initialize() == 0;
        if (ready) std::atexit(enet_deinitialize);
    });
    if (!ready) error = "ENet did not initialise";
    return ready;
}

enet_uint32 FlagsOf(Channel channel) {
    switch (channel) {
        case Channel::Reliable:
            return ENET_PACKET_FLAG_RELIABLE;
        case Channel::State:
            return 0;
        case Channel::Clock:
            return ENET_PACKET_FLAG_UNSEQUENCED;
    }
    return ENET_PACKET_FLAG_RELIABLE;
}

// The host being serviced on this thread, for the receive filter: ENet's intercept callback has
// no user pointer, and it runs only inside enet_host_service on the servicing thread.
thread_local EnetHost::ReceiveFilter* servicingFilter = nullptr;

// ENet takes 1 as "already handled" and does nothing more with the datagram; 0 lets it carry on.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
    if (!servicingFilter || !*servicingFilter) return 0;
    return (*servicingFilter)(std::span<const uint8_t>(host->receivedData, host->receivedDataLength)) ? 1 : 0;
}
}  // namespace

struct EnetHost::Impl {
    ENetHost* host = nullptr;
    EnetOptions options;
    std::unordered_map<PeerId, ENetPeer*> peers;
    PeerId nextId = 1;
    ReceiveFilter filter;
    Traffic traffic;

    // enet_host_destroy tells the remote ends nothing, so each peer is sent its disconnect first.
    // A Make that failed leaves host null.
    ~Impl() {
        if (!host) return;
        for (auto& [id, peer] : peers) enet_peer_disconnect_now(peer, 0);
        enet_host_destroy(host);
    }

    ENetPeer* Find(PeerId id) const {
        auto found = peers.find(id);
        return found == peers.end() ? nullptr : found->second;
    }

    void Configure(ENetPeer* peer) const {
        // The 0 keeps ENet's default limit. With timeoutMillis at 10000, the minimum is 5000 and
        // the maximum 10000.
        enet_peer_timeout(peer, 0, options.timeoutMillis / 2, options.timeoutMillis);
        enet_peer_ping_interval(peer, options.pingMillis);
    }

    // Ids only count up from 1, so the id of a gone peer finds nothing in the map, even after ENet
    // reuses its slot.
    PeerId Adopt(ENetPeer* peer) {
        PeerId id = nextId++;
        peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        peers[id] = peer;
        return id;
    }

    static PeerId IdOf(const ENetPeer* peer) {
        return static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data));
    }

    // ENet's counters are 32 bits wide; moving them into the 64-bit totals and zeroing them keeps
    // them from wrapping and keeps a byte from being counted twice.
    void CountTraffic() {
        traffic.sentBytes += host->totalSentData;
        traffic.sentDatagrams += host->totalSentPackets;
        traffic.receivedBytes += host->totalReceivedData;
        traffic.receivedDatagrams += host->totalReceivedPackets;
        host->totalSentData = host->totalSentPackets = 0;
        host->totalReceivedData = host->totalReceivedPackets = 0;
    }

    static std::unique_ptr<Impl> Make(const ENetAddress* address, const EnetOptions& options,
                                      std::string& error) {
        if (!InitialiseOnce(error)) return nullptr;
        auto impl = std::make_unique<Impl>();
        impl->options = options;
        // A null address makes a host that nobody can connect to. The two zeros leave bandwidth
        // unlimited both ways.
        impl->host = enet_host_create(address, options.peers, ChannelCount, 0, 0);
        if (!impl->host) {
            error = "cannot open the UDP socket (is the port in use?)";
            return nullptr;
        }
        // The port the system chose, when asked for any.
        if (address) enet_socket_get_address(impl->host->socket, &impl->host->address);
        impl->host->maximumPacketSize = options.maxPacketBytes;
        impl->host->maximumWaitingData = options.maxWaitingBytes;
        impl->host->intercept = Intercept;
        return impl;
    }
};

EnetHost::EnetHost(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
EnetHost::~EnetHost() = default;

std::unique_ptr<EnetHost> EnetHost::Listen(const std::string& address, uint16_t port,
                                           const EnetOptions& options, std::string& error) {
    // Comes before Make's own call because resolving the address can already need ENet running.
    if (!InitialiseOnce(error)) return nullptr;
    ENetAddress bind{};
    if (enet_address_set_host(&bind, address.c_str()) != 0) {
        error = "cannot resolve " + address;
        return nullptr;
    }
    bind.port = port;
    auto impl = Impl::Make(&bind, options, error);
    if (!impl) {
        error = "cannot listen on UDP " + address + ":" + std::to_string(port) + ": " + error;
        return nullptr;
    }
    return std::unique_ptr<EnetHost>(new EnetHost(std::move(impl)));
}

std::unique_ptr<EnetHost> EnetHost::Client(const EnetOptions& options, std::string& error) {
    auto impl = Impl::Make(nullptr, options, error);
    if (!impl) return nullptr;
    return std::unique_ptr<EnetHost>(new EnetHost(std::move(impl)));
}

PeerId EnetHost::Connect(const std::string& address, uint16_t port, uint32_t value) {
    ENetAddress to{};
    if (enet_address_set_host(&to, address.c_str()) != 0) return NoPeer;
    to.port = port;
    // This only queues the request, which leaves with the next Service or Flush. The peer is
    // adopted right away, so its id is valid before the Connected event.
    ENetPeer* peer = enet_host_connect(_impl->host, &to, ChannelCount, value);
    if (!peer) return NoPeer;
    _impl->Configure(peer);
    return _impl->Adopt(peer);
}

void EnetHost::Service(const std::function<void(const EnetEvent&)>& onEvent) {
    Impl& s = *_impl;
    servicingFilter = &s.filter;
    ENetEvent event;
    for (size_t handled = 0; handled < s.options.maxEventsPerService; ++handled) {
        // A result of 0 means nothing is due, a negative one an error; both end the round.
        if (enet_host_service(s.host, &event, 0) <= 0) break;
        EnetEvent out;
        out.channel = static_cast<Channel>(event.channelID);
        out.value = event.data;
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                PeerId id = Impl::IdOf(event.peer);
                // A peer from Connect already has its id. For an incoming one data is null, so
                // IdOf gives 0, which the map never holds, and it is adopted here.
                if (!s.Find(id)) {
                    s.Configure(event.peer);
                    id = s.Adopt(event.peer);
                }
                out.kind = EnetEvent::Kind::Connected;
                out.peer = id;
                onEvent(out);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                PeerId id = Impl::IdOf(event.peer);
                // The slot can serve another connection later, so it must not keep this id.
                event.peer->data = nullptr;
                if (!s.peers.erase(id)) break;
                out.kind = EnetEvent::Kind::Disconnected;
                out.peer = id;
                onEvent(out);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                PeerId id = Impl::IdOf(event.peer);
                if (s.Find(id) && event.channelID < ChannelCount) {
                    out.kind = EnetEvent::Kind::Received;
                    out.peer = id;
                    out.data = std::span<const uint8_t>(event.packet->data, event.packet->dataLength);
                    onEvent(out);
                }
                // ENet hands the packet over with the event, so it is freed here whether or not it
                // was delivered. That is why the span in out.data ends with the callback.
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    servicingFilter = nullptr;
    enet_host_flush(s.host);
    s.CountTraffic();
}

bool EnetHost::Send(PeerId id, Channel channel, std::span<const uint8_t> bytes) {
    ENetPeer* peer = _impl->Find(id);
    // A peer on which Disconnect was called has left the connected state, so it takes no more
    // packets.
    if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return false;
    if (bytes.size() > _impl->options.maxPacketBytes) return false;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), FlagsOf(channel));
    if (!packet) return false;
    // ENet owns the packet only once enet_peer_send succeeds; on failure it must be freed here.
    if (enet_peer_send(peer, static_cast<enet_uint8>(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void EnetHost::Flush() {
    enet_host_flush(_impl->host);
    _impl->CountTraffic();
}

void EnetHost::Disconnect(PeerId id, uint32_t value) {
    if (ENetPeer* peer = _impl->Find(id)) enet_peer_disconnect_later(peer, value);
}

void EnetHost::DropNow(PeerId id, uint32_t value) {
    ENetPeer* peer = _impl->Find(id);
    if (!peer) return;
    // This raises no event, so the slot's id and the map entry are cleared by hand.
    enet_peer_disconnect_now(peer, value);
    peer->data = nullptr;
    _impl->peers.erase(id);
}

bool EnetHost::IsConnected(PeerId id) const {
    const ENetPeer* peer = _impl->Find(id);
    return peer && peer->state == ENET_PEER_STATE_CONNECTED;
}

// Also counts a peer whose Disconnect still waits for its queue, which IsConnected does not.
size_t EnetHost::ConnectedPeers() const { return _impl->host->connectedPeers; }

uint16_t EnetHost::Port() const { return _impl->host->address.port; }

std::string EnetHost::AddressOf(PeerId id) const {
    const ENetPeer* peer = _impl->Find(id);
    if (!peer) return {};
    char ip[64] = {};
    if (enet_address_get_host_ip(&peer->address, ip, sizeof ip) != 0) return {};
    return std::string(ip) + ":" + std::to_string(peer->address.port);
}

// Before the first measurement ENet gives its default of 500; an unknown peer gives 0.
uint32_t EnetHost::RoundTripMillis(PeerId id) const {
    const ENetPeer* peer = _impl->Find(id);
    return peer ? peer->roundTripTime : 0;
}

int EnetHost::SocketHandle() const { return static_cast<int>(_impl->host->socket); }

void EnetHost::SetReceiveFilter(ReceiveFilter filter) { _impl->filter = std::move(filter); }

EnetHost::Traffic EnetHost::Totals() const { return _impl->traffic; }

}  // namespace net
