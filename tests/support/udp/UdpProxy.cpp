/*
 * Relays datagrams between clients on a loopback port and one target, dropping, delaying and
 * copying them on the way. Pump drains the sockets, Arrive draws loss and duplication, Schedule
 * files each copy under its due time, and Send delivers those that are due. Both directions share
 * one queue and one random source, so the draws follow the order in which datagrams are read.
 */
#include "tests/support/udp/UdpProxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Larger than any UDP payload over IPv4, so a receive never cuts one short.
constexpr size_t MaxDatagram = 65536;

int OpenLoopbackSocket(std::string& error) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    // The zeroed port lets the system pick a free one, which LocalPort reads back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        ::close(s);
        return -1;
    }
    return s;
}

uint16_t LocalPort(int s) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}
}  // namespace

// Address and port are in host byte order; Send converts them back.
struct UdpProxy::Client {
    uint32_t address;
    uint16_t port;
    int upstream;  // this client's socket towards the target
};

UdpProxy::UdpProxy(uint16_t target, Impairment up, Impairment down, uint32_t seed)
    : _target(target), _upImpairment(up), _downImpairment(down), _random(seed) {
    _listen = OpenLoopbackSocket(_error);
    if (_listen >= 0) _port = LocalPort(_listen);
}

UdpProxy::~UdpProxy() {
    // Client has no destructor, so its socket is closed here.
    for (auto& [key, client] : _clients) ::close(client->upstream);
    if (_listen >= 0) ::close(_listen);
}

UdpProxy::Client* UdpProxy::ClientFor(uint32_t address, uint16_t port) {
    const uint64_t key = (uint64_t(address) << 16) | port;
    auto found = _clients.find(key);
    if (found != _clients.end()) return found->second.get();
    int upstream = OpenLoopbackSocket(_error);
    if (upstream < 0) return nullptr;
    auto client = std::make_unique<Client>(Client{address, port, upstream});
    return _clients.emplace(key, std::move(client)).first->second.get();
}

void UdpProxy::Pump(int64_t nowMs) {
    if (_listen < 0) return;
    std::vector<uint8_t> buffer(MaxDatagram);
    // From clients, towards the target.
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n =
            ::recvfrom(_listen, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // An empty socket ends the loop, while an empty datagram returns 0 and is still relayed.
        if (n < 0) break;
        Client* client = ClientFor(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        if (!client) break;
        Arrive({client->upstream, true, client->address, client->port, {buffer.begin(), buffer.begin() + n}},
               true, nowMs);
    }
    // From the target, back to each client.
    for (auto& [key, client] : _clients) {
        for (;;) {
            ssize_t n = ::recv(client->upstream, buffer.data(), buffer.size(), 0);
            if (n < 0) break;
            // Answers leave from the listening socket, so a client sees them come from the port it
            // sent to.
            Arrive({_listen, false, client->address, client->port, {buffer.begin(), buffer.begin() + n}},
                   false, nowMs);
        }
    }
    // Runs after both reads, so a datagram without delay goes out in the pump that read it.
    while (!_queue.empty() && _queue.begin()->first <= nowMs) {
        Send(_queue.begin()->second);
        _queue.erase(_queue.begin());
    }
}

void UdpProxy::Arrive(Datagram datagram, bool up, int64_t nowMs) {
    Counters& counters = up ? _up : _down;
    const Impairment& how = up ? _upImpairment : _downImpairment;
    ++counters.received;
    std::uniform_real_distribution<double> chance(0, 1);
    if (chance(_random) < how.loss) {
        ++counters.dropped;
        return;
    }
    Schedule(datagram, how, nowMs);
    if (chance(_random) < how.duplicate) {
        ++counters.duplicated;
        // The copy draws its own jitter, so it may leave before the first.
        Schedule(datagram, how, nowMs);
    }
}

void UdpProxy::Schedule(const Datagram& datagram, const Impairment& how, int64_t nowMs) {
    // At time 100, a delay of 60 with jitter 10 falls due between 150 and 170; a delay jittered
    // below zero counts as none.
    int64_t delay = how.delayMs;
    if (how.jitterMs > 0)
        delay += std::uniform_int_distribution<int64_t>(-how.jitterMs, how.jitterMs)(_random);
    // A jittered datagram may overtake earlier ones: that is the reordering.
    _queue.emplace(nowMs + std::max<int64_t>(delay, 0), datagram);
}

void UdpProxy::Send(const Datagram& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (datagram.up) {
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(_target);
    } else {
        to.sin_addr.s_addr = htonl(datagram.clientAddress);
        to.sin_port = htons(datagram.clientPort);
    }
    ssize_t n = ::sendto(datagram.fromSocket, datagram.bytes.data(), datagram.bytes.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n >= 0) ++(datagram.up ? _up : _down).sent;
}
