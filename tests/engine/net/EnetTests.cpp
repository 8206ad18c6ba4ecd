/*
 * Runs a server and a client EnetHost over loopback in one thread and checks what each reports.
 * Pair connects the two, and its pump services both in turn while a Recorder copies each host's
 * events into a Seen. The tests then wait on those records, not on a fixed delay. Since real
 * sockets and real time are involved, each wait has a limit and reports whether its condition came
 * true.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/Enet.hpp"

using net::Channel;
using net::EnetEvent;
using net::EnetHost;
using net::PeerId;

namespace {
// What one host has reported so far. Disconnects add to values, and peer is the one that connected
// last.
struct Seen {
    std::vector<EnetEvent::Kind> kinds;
    std::vector<std::pair<Channel, std::vector<uint8_t>>> packets;
    std::vector<uint32_t> values;
    PeerId peer = net::NoPeer;
};

// The returned function keeps a reference to seen, so seen must outlive it. Packet bytes are
// copied, which lets the tests look at them after the event has passed.
std::function<void(const EnetEvent&)> Recorder(Seen& seen) {
    return [&seen](const EnetEvent& e) {
        seen.kinds.push_back(e.kind);
        if (e.kind == EnetEvent::Kind::Connected) seen.peer = e.peer;
        if (e.kind == EnetEvent::Kind::Received)
            seen.packets.emplace_back(e.channel, std::vector<uint8_t>(e.data.begin(), e.data.end()));
        if (e.kind == EnetEvent::Kind::Disconnected) seen.values.push_back(e.value);
    };
}

// Services both hosts until done says so, at most two seconds of real time (ENet's own clock).
bool PumpBoth(EnetHost& a, Seen& seenA, EnetHost& b, Seen& seenB, const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        a.Service(Recorder(seenA));
        b.Service(Recorder(seenB));
        // Checked only after both hosts had a turn, so a reply that one makes to the other can
        // count in the same pass.
        if (done()) return true;
        std::this_thread::yield();
    }
    return false;
}

// A connected server and client with their records. The checks in the constructor are EXPECT
// because gtest's ASSERT returns from the function, which a constructor doesn't allow; hence the
// plain return when a host is missing.
struct Pair {
    std::unique_ptr<EnetHost> server;
    std::unique_ptr<EnetHost> client;
    Seen atServer;
    Seen atClient;
    PeerId toServer = net::NoPeer;

    Pair() {
        std::string error;
        net::EnetOptions options;
        options.peers = 4;
        // Port 0 lets the system choose a free port, so runs side by side don't collide. Port()
        // then tells the client where to connect.
        server = EnetHost::Listen("127.0.0.1", 0, options, error);
        EXPECT_TRUE(server) << error;
        client = EnetHost::Client({}, error);
        EXPECT_TRUE(client) << error;
        if (!server || !client) return;
        EXPECT_NE(server->Port(), 0);
        toServer = client->Connect("127.0.0.1", server->Port(), 7);
        EXPECT_NE(toServer, net::NoPeer);
        // The two ends learn of the connection in separate Service calls, so both must have
        // reported it before a test begins.
        EXPECT_TRUE(PumpBoth(*server, atServer, *client, atClient,
                             [&] { return atServer.peer != net::NoPeer && atClient.peer != net::NoPeer; }));
    }
    bool Pump(const std::function<bool()>& done) {
        return PumpBoth(*server, atServer, *client, atClient, done);
    }
};
}  // namespace

TEST(EnetHost, CarriesPacketsOnTheirChannelsAndTellsOfADisconnect) {
    Pair pair;
    ASSERT_TRUE(pair.client->IsConnected(pair.toServer));
    EXPECT_EQ(pair.atClient.peer, pair.toServer) << "the connecting side keeps the id Connect gave";
    EXPECT_EQ(pair.server->ConnectedPeers(), 1u);
    // rfind from position 0 is a test for a prefix. The client's own port follows the colon and
    // can't be known beforehand.
    EXPECT_EQ(pair.server->AddressOf(pair.atServer.peer).rfind("127.0.0.1:", 0), 0u);

    const std::vector<uint8_t> reliable{1, 2, 3}, state{4, 5}, clock{6};
    // Exactly the largest size allowed; the next test sends one byte more and is refused.
    const std::vector<uint8_t> longest(net::MaxPacketBytes, 0xAB);
    ASSERT_TRUE(pair.client->Send(pair.toServer, Channel::Reliable, reliable));
    ASSERT_TRUE(pair.client->Send(pair.toServer, Channel::State, state));
    ASSERT_TRUE(pair.client->Send(pair.toServer, Channel::Clock, clock));
    ASSERT_TRUE(pair.client->Send(pair.toServer, Channel::Reliable, longest));
    ASSERT_TRUE(pair.Pump([&] { return pair.atServer.packets.size() == 4; }));
    // Searches instead of comparing by position, since packets on different channels may arrive in
    // another order than they were sent.
    auto has = [&](Channel channel, const std::vector<uint8_t>& bytes) {
        for (const auto& [c, b] : pair.atServer.packets)
            if (c == channel && b == bytes) return true;
        return false;
    };
    EXPECT_TRUE(has(Channel::Reliable, reliable));
    EXPECT_TRUE(has(Channel::State, state));
    EXPECT_TRUE(has(Channel::Clock, clock));
    EXPECT_TRUE(has(Channel::Reliable, longest));
    EXPECT_GT(pair.client->Totals().sentBytes, net::MaxPacketBytes);
    EXPECT_GT(pair.server->Totals().receivedDatagrams, 0u);

    pair.server->Disconnect(pair.atServer.peer, 42);
    // Both ends report the disconnect, the server that asked for it included. Only the client's
    // value is compared with the 42.
    ASSERT_TRUE(pair.Pump([&] { return !pair.atClient.values.empty() && !pair.atServer.values.empty(); }));
    EXPECT_EQ(pair.atClient.values, std::vector<uint32_t>{42});
    EXPECT_FALSE(pair.client->IsConnected(pair.toServer));
    EXPECT_FALSE(pair.client->Send(pair.toServer, Channel::Reliable, reliable)) << "a stale id names nobody";
}

TEST(EnetHost, RefusesToSendWhatTheOtherEndWouldNotTake) {
    Pair pair;
    const std::vector<uint8_t> tooLong(net::MaxPacketBytes + 1, 1);
    EXPECT_FALSE(pair.client->Send(pair.toServer, Channel::Reliable, tooLong));
    // An id 100 past the real one belongs to no peer of this client, so Send must return false for
    // it.
    EXPECT_FALSE(pair.client->Send(pair.toServer + 100, Channel::Reliable, std::vector<uint8_t>{1}));
}

TEST(EnetHost, TheReceiveFilterLosesDatagramsAsTheNetworkWould) {
    Pair pair;
    int dropped = 0;
    // Returning true discards the datagram before ENet sees it, so the server can't acknowledge it
    // or raise an event.
    pair.server->SetReceiveFilter([&](std::span<const uint8_t>) {
        ++dropped;
        return true;
    });
    for (uint8_t i = 0; i < 5; ++i)
        ASSERT_TRUE(pair.client->Send(pair.toServer, Channel::State, std::vector{i}));
    // The result is ignored on purpose: ENet may put several packets in one datagram, so five
    // sends can give fewer than five calls. The wait then runs to its time limit, and one call is
    // enough for the check below.
    pair.Pump([&] { return dropped >= 5; });
    EXPECT_GE(dropped, 1);
    EXPECT_TRUE(pair.atServer.packets.empty());

    // An empty filter lets datagrams through again, and the connection must have survived the
    // loss.
    pair.server->SetReceiveFilter({});
    ASSERT_TRUE(pair.client->Send(pair.toServer, Channel::Reliable, std::vector<uint8_t>{9}));
    ASSERT_TRUE(pair.Pump([&] { return !pair.atServer.packets.empty(); }));
    EXPECT_EQ(pair.atServer.packets.back().second, std::vector<uint8_t>{9});
}

TEST(EnetHost, DroppingAPeerNowLeavesNoEventBehind) {
    Pair pair;
    PeerId atServer = pair.atServer.peer;
    // Unlike Disconnect, this ends the peer on the server at once and without an event there,
    // while the client still hears the value 3.
    pair.server->DropNow(atServer, 3);
    EXPECT_FALSE(pair.server->IsConnected(atServer));
    ASSERT_TRUE(pair.Pump([&] { return !pair.atClient.values.empty(); }));
    EXPECT_EQ(pair.atClient.values, std::vector<uint32_t>{3});
    EXPECT_TRUE(pair.atServer.values.empty());
}
