#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/net/RelayLink.hpp"
#include "engine/net/StateChannel.hpp"
#include "server/relay/RelaySession.hpp"

// A relay inside the test process: the relay's rules (RelaySession) behind in-memory links, one
// session, on the engine's virtual clock. Each frame, in the network stage before the runners
// poll, it reads what the peers sent and passes on what is due; state goes down at its own send
// rate. A link may be impaired: delay and jitter on every packet (the reliable channel stays in
// order), loss on the state and clock channels. A credential is taken as the user id itself.
class LocalRelay {
public:
    struct Impairment {
        double delay = 0;   // seconds, one way
        double jitter = 0;  // up to this many seconds more, each packet
        double loss = 0;    // the share of state and clock packets lost, each way
        // Every clock packet sent before this second of the engine clock is lost, each way.
        double clockLostUntil = 0;
    };
    struct Options {
        int sendsPerSecond = 30;
        uint32_t seed = 1;
    };

    LocalRelay();
    explicit LocalRelay(Options options);
    ~LocalRelay();
    LocalRelay(const LocalRelay&) = delete;
    LocalRelay& operator=(const LocalRelay&) = delete;

    std::unique_ptr<net::RelayLink> Connect();
    std::unique_ptr<net::RelayLink> Connect(Impairment impairment);
    // The session ends for everyone.
    void Shutdown(std::string detail = "over");
    // A player's connection drops as a timeout would drop it.
    void Drop(net::PlayerIndex player);

    const RelaySession* Session() const { return _session.get(); }
    // Relay microseconds since the relay started.
    int64_t Now() const;
    // Messages the relay ignored, with why, for tests that look.
    const std::vector<std::string>& Ignored() const { return _ignored; }

    struct Pipe;

private:
    struct Peer;
    void Pump();
    void Receive(Peer& peer, net::Channel channel, const std::vector<uint8_t>& bytes);
    void OnHello(Peer& peer, const std::vector<uint8_t>& bytes);
    void Route(const std::vector<Delivery>& deliveries);
    void Apply(const RelayOutcome& outcome);
    void SendTo(Peer& peer, net::Channel channel, const std::vector<uint8_t>& bytes);
    void Disconnect(Peer& peer, net::EndReason reason, const std::string& why);
    void SendStates();
    Peer* Find(net::PlayerIndex player);

    Options _options;
    double _startedAt = 0;
    int _hook = 0;
    std::mt19937 _random;
    std::vector<std::unique_ptr<Peer>> _peers;
    std::unique_ptr<RelaySession> _session;
    int _ticksPerSecond = 60;
    double _nextSend = 0;
    std::vector<std::string> _ignored;
};
