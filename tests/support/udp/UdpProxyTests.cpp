/*
 * Checks the proxy over real loopback sockets, while time is just the number handed to Pump, so
 * long delays cost no waiting. Each test puts a proxy between a server endpoint and its clients,
 * sends, pumps, and then reads what arrived. Answers go to the source port the server saw, since
 * that port belongs to the proxy's socket for one client.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/udp/UdpProxy.hpp"

namespace {
// A bare loopback UDP socket; loopback hands a datagram to its receiver before sendto returns,
// so a test needs no waiting between a send and the pump that moves it.
class Endpoint {
public:
    Endpoint() {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        ::fcntl(_socket, F_SETFL, ::fcntl(_socket, F_GETFL) | O_NONBLOCK);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&local), &length);
        _port = ntohs(local.sin_port);
    }
    ~Endpoint() { ::close(_socket); }
    uint16_t Port() const { return _port; }

    void SendTo(uint16_t port, const std::string& text) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(_socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    struct Received {
        std::string text;
        uint16_t fromPort;
    };
    // Empties the socket, so a second call returns only what came in between; reading stops at the
    // first receive that would block.
    std::vector<Received> ReceiveAll() const {
        std::vector<Received> all;
        char buffer[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n =
                ::recvfrom(_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;
            all.push_back({std::string(buffer, size_t(n)), ntohs(from.sin_port)});
        }
        return all;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (auto& r : ReceiveAll()) texts.push_back(r.text);
        return texts;
    }

private:
    int _socket = -1;
    uint16_t _port = 0;
};

// The texts count up from 0, so the sending order can be read back from what arrived.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i));
    return texts;
}
}  // namespace

TEST(UdpProxy, DelaysEachDirectionByItsOwnTime) {
    Endpoint server, client;
    UdpProxy proxy(server.Port(), {.delayMs = 30}, {.delayMs = 50});
    ASSERT_NE(proxy.Port(), 0) << proxy.Error();
    for (const auto& text : Numbered(20)) client.SendTo(proxy.Port(), text);
    // A datagram's delay starts at the pump that reads it, not at the send: read at 0, these are
    // due at 30.
    proxy.Pump(0);
    proxy.Pump(29);
    EXPECT_TRUE(server.Texts().empty()) << "nothing before its delay";
    proxy.Pump(30);
    auto arrived = server.ReceiveAll();
    ASSERT_EQ(arrived.size(), 20u);
    for (size_t i = 0; i < arrived.size(); ++i) EXPECT_EQ(arrived[i].text, std::to_string(i)) << "in order";

    // This is the proxy's port for the client, not the client's own.
    server.SendTo(arrived[0].fromPort, "answer");
    // Read at 100, the answer is due at 100 + 50 = 150.
    proxy.Pump(100);
    proxy.Pump(149);
    EXPECT_TRUE(client.Texts().empty());
    proxy.Pump(150);
    EXPECT_EQ(client.Texts(), std::vector<std::string>{"answer"}) << "the answer finds the client that asked";
}

TEST(UdpProxy, LosesDuplicatesAndReordersAsTold) {
    struct Case {
        const char* what;
        Impairment up;
        uint32_t seed;
    };
    // A fixed seed for each case makes its draws, and so its outcome, repeat from run to run.
    const Case cases[] = {
        {"a clean link", {}, 1},
        {"a fifth lost", {.loss = 0.2}, 7},
        {"every one twice", {.duplicate = 1}, 3},
        {"jitter", {.delayMs = 40, .jitterMs = 40}, 5},
        {"everything at once", {.loss = 0.05, .delayMs = 60, .jitterMs = 10, .duplicate = 0.1}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Endpoint server, client;
        UdpProxy proxy(server.Port(), c.up, {}, c.seed);
        ASSERT_NE(proxy.Port(), 0) << proxy.Error();
        // One datagram every 5 ms, as a peer sending state would; the server reads as it goes,
        // as a socket's receive buffer holds only a few hundred.
        const auto sent = Numbered(200);
        std::vector<std::string> arrived;
        auto read = [&] {
            for (auto& text : server.Texts()) arrived.push_back(text);
        };
        for (size_t i = 0; i < sent.size(); ++i) {
            client.SendTo(proxy.Port(), sent[i]);
            // Datagram i is read at i * 5, so the last one comes in at 995.
            proxy.Pump(int64_t(i) * 5);
            read();
        }
        // Far past the latest possible due time, 995 + 40 + 40 = 1075 in the jitter case, so
        // nothing may stay queued.
        proxy.Pump(100000);
        read();
        EXPECT_EQ(proxy.Queued(), 0u);
        const auto& up = proxy.Up();
        EXPECT_EQ(up.received, sent.size());
        // Each datagram is dropped, sent once or sent twice: 200 received with 40 dropped and none
        // duplicated makes 160 sent.
        EXPECT_EQ(up.sent, up.received - up.dropped + up.duplicated);
        EXPECT_EQ(arrived.size(), up.sent);
        if (c.up.loss > 0) {
            EXPECT_GT(up.dropped, 0u);
            // The tolerance is 16 datagrams out of 200, so a loss of 0.2 accepts roughly 24 to 56
            // drops.
            EXPECT_NEAR(double(up.dropped) / sent.size(), c.up.loss, 0.08);
        } else {
            EXPECT_EQ(up.dropped, 0u);
        }
        if (c.up.duplicate > 0) {
            EXPECT_GT(up.duplicated, 0u);
        }
        // Equal neighbours count as sorted, so a duplicate right behind its first copy is still in
        // order.
        const bool inOrder = std::is_sorted(
            arrived.begin(), arrived.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
        // Two delays differ by at most twice the jitter, and sends are 5 ms apart. Without jitter
        // 0 < 5 holds and order must be kept; a jitter of 10 gives 20, and the seeded run must
        // show a swap.
        EXPECT_EQ(inOrder, c.up.jitterMs * 2 < 5) << "jitter wider than the spacing reorders";
    }
}

TEST(UdpProxy, TellsItsClientsApartTowardsTheTarget) {
    Endpoint server, first, second;
    // With no delay either way, one pump carries a datagram all the way through.
    UdpProxy proxy(server.Port(), {}, {});
    first.SendTo(proxy.Port(), "first");
    second.SendTo(proxy.Port(), "second");
    proxy.Pump(0);
    auto arrived = server.ReceiveAll();
    ASSERT_EQ(arrived.size(), 2u);
    // Different source ports show that each client has its own socket towards the target.
    EXPECT_NE(arrived[0].fromPort, arrived[1].fromPort);
    // Each answer names the client it is for, so a mix-up on the way back would show in the texts
    // below.
    for (const auto& a : arrived) server.SendTo(a.fromPort, "to " + a.text);
    proxy.Pump(1);
    EXPECT_EQ(first.Texts(), std::vector<std::string>{"to first"});
    EXPECT_EQ(second.Texts(), std::vector<std::string>{"to second"});
}
