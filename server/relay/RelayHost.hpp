#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/Enet.hpp"
#include "server/relay/Admission.hpp"
#include "server/relay/RelaySession.hpp"

namespace boost::asio {
class io_context;
}
class ServerClock;

struct RelaySettings {
    // Connections at once: the sessions' players and those still saying hello.
    size_t maxPeers = 128;
    // A connection that has not said hello by then is dropped: as long as a runner's start waits,
    // so a hello resent on a lossy line still gets in.
    int64_t helloMillis = 10'000;
    // A peer being dropped that has not gone by then is cut off.
    int64_t closingMillis = 2'000;
    // A peer that acknowledges nothing for this long is gone.
    uint32_t peerTimeoutMillis = 10'000;
    // How often the server's loop services the host while anyone is connected, and while
    // nobody is (without an I/O context to wake it when something arrives).
    int64_t serviceMillis = 2;
    int64_t idleServiceMillis = 20;
    // State packets a second to each peer.
    int stateSendRate = 30;
    // Packets a second one peer may send on each channel; one more drops it.
    uint32_t reliablePerSecond = 300;
    uint32_t statePerSecond = 250;
    uint32_t clockPerSecond = 40;
};

// The relay: one ENet host on UDP that hosts the race sessions (RelaySession) by name, checks
// who may join them, passes their messages and state packets on and keeps their clocks. It never
// waits and has no thread: the I/O context wakes it when a datagram arrives, and while anyone
// is connected a short timer of the server's clock services it too (without an I/O context, a
// timer always does, slower while nobody is connected). Tests may call Poll themselves.
class RelayHost {
public:
    // clock: timers, rate windows and token expiry. sessionMicros: the steady microseconds the
    // sessions' clocks run on (null: the system's steady clock). io: the loop that waits on the
    // socket while nobody is connected, so an idle relay costs nothing, in real or virtual time.
    RelayHost(ServerClock& clock, RelaySettings settings, RelayAccess access,
              std::function<int64_t()> sessionMicros = nullptr, boost::asio::io_context* io = nullptr);
    ~RelayHost();
    RelayHost(const RelayHost&) = delete;
    RelayHost& operator=(const RelayHost&) = delete;

    // Listens on UDP host:port (0 for any free port) and starts servicing; the bound port, or
    // nothing with the reason.
    std::optional<uint16_t> Start(const std::string& host, uint16_t port, std::string& error);
    // Every session ends with the reason and every peer is told, then let go once what was sent
    // to it has been delivered (or after closingMillis); Poll goes on doing that until nobody is
    // left, and the host closes then. Nobody joins meanwhile. Idempotent.
    void Stop(net::EndReason reason = net::EndReason::ServerClosing,
              std::string_view detail = "the server is shutting down");
    // One turn: what arrived, the deadlines, the state packets due.
    void Poll();

    // Listening, or still seeing its peers off after Stop.
    bool Running() const { return _host != nullptr; }
    bool Stopping() const { return _stopping; }
    uint16_t Port() const;
    size_t Peers() const { return _peers.size(); }
    size_t Sessions() const { return _sessions.size(); }
    // The session's rules as they stand, for tests and diagnostics; null when none by that name.
    const RelaySession* FindSession(const std::string& name) const;
    // The session's time now (microseconds since it was made); 0 for none.
    int64_t SessionTime(const std::string& name) const;

private:
    struct Peer;
    struct Session;

    void OnEvent(const net::EnetEvent& event);
    void OnPacket(Peer& peer, net::Channel channel, std::span<const uint8_t> bytes);
    void OnHello(Peer& peer, std::span<const uint8_t> bytes);
    void OnMessage(Peer& peer, Session& session, std::span<const uint8_t> bytes);
    void OnState(Peer& peer, Session& session, std::span<const uint8_t> bytes);
    void OnPing(Peer& peer, Session* session, std::span<const uint8_t> bytes);
    void Refuse(Peer& peer, const net::Denied& denied);
    // Tells the peer why and lets it go; its session hears that it left.
    void Drop(Peer& peer, net::EndReason reason, const std::string& why);
    void LeaveSession(Peer& peer, net::EndReason reason);
    // Disconnects once what was sent to it has been delivered; cut off after closingMillis.
    void LetGo(Peer& peer, net::EndReason reason);
    void Deliver(Session& session, const std::vector<Delivery>& deliveries);
    void Forget(Session& session, const std::vector<net::ObjectId>& removed);
    void SendState(Session& session);
    void CloseEmptySessions();
    void Schedule();
    void WatchSocket();
    void CloseHost();
    int64_t SessionNow(const Session& session) const;
    Peer* FindPeer(net::PeerId id);
    Session* SessionOf(const Peer& peer);
    std::string Describe(const Peer& peer) const;

    ServerClock& _clock;
    RelaySettings _settings;
    RelayAccess _access;
    std::function<int64_t()> _micros;
    std::unique_ptr<net::EnetHost> _host;
    std::map<net::PeerId, std::unique_ptr<Peer>> _peers;
    std::map<std::string, std::unique_ptr<Session>> _sessions;
    uint64_t _timer = 0;
    boost::asio::io_context* _io;
    struct SocketWatch;
    std::shared_ptr<SocketWatch> _watch;
    bool _stopping = false;
};
