#pragma once
// A small UDP proxy on loopback that makes a link bad on purpose: it loses, delays, jitters,
// reorders and duplicates datagrams, each direction on its own terms, from a seeded random
// source, so a run is the same every time. It runs on the caller's clock: `Pump(now)` moves what
// has arrived into the queue and sends what is due by `now`; nothing happens between pumps.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

struct Impairment {
    double loss = 0;       // share of datagrams dropped, 0..1
    int64_t delayMs = 0;   // one way
    int64_t jitterMs = 0;  // each datagram's delay moves up to this much either way
    double duplicate = 0;  // share of datagrams sent twice
};

class UdpProxy {
public:
    struct Counters {
        uint64_t received = 0;
        uint64_t dropped = 0;
        uint64_t duplicated = 0;
        uint64_t sent = 0;
    };

    // Listens on 127.0.0.1 (any free port) for clients and forwards to 127.0.0.1:target; every
    // client gets a socket of its own towards the target, so the far end tells them apart.
    UdpProxy(uint16_t target, Impairment up, Impairment down, uint32_t seed = 1);
    ~UdpProxy();
    UdpProxy(const UdpProxy&) = delete;
    UdpProxy& operator=(const UdpProxy&) = delete;

    // Where clients send; 0 when the proxy could not open its socket (see Error()).
    uint16_t Port() const { return _port; }
    const std::string& Error() const { return _error; }

    void Pump(int64_t nowMs);
    // Datagrams still queued, not yet due.
    size_t Queued() const { return _queue.size(); }

    const Counters& Up() const { return _up; }      // client → target
    const Counters& Down() const { return _down; }  // target → client

private:
    struct Client;
    struct Datagram {
        int fromSocket;  // the socket to send it from
        bool up;
        uint32_t clientAddress;
        uint16_t clientPort;
        std::vector<uint8_t> bytes;
    };
    void Arrive(Datagram datagram, bool up, int64_t nowMs);
    void Schedule(const Datagram& datagram, const Impairment& how, int64_t nowMs);
    void Send(const Datagram& datagram);
    Client* ClientFor(uint32_t address, uint16_t port);

    uint16_t _target;
    Impairment _upImpairment, _downImpairment;
    std::mt19937 _random;
    int _listen = -1;
    uint16_t _port = 0;
    std::string _error;
    std::map<uint64_t, std::unique_ptr<Client>> _clients;
    // Due time, then arrival order, so equal due times keep their order.
    std::multimap<int64_t, Datagram> _queue;
    Counters _up, _down;
};
