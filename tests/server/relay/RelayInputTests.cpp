#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/net/MessageCodec.hpp"
#include "tests/server/relay/RelayFixture.hpp"

using net::Channel;
using net::ObjectId;

namespace {
class RelayInputTest : public RelayFixture {};

// Packets as a peer might write them, to mutate.
std::vector<std::pair<Channel, std::vector<uint8_t>>> Seeds(const net::Hello& hello) {
    net::Spawn spawn = SpawnOf(ObjectId::Spawned(1, 3), 17, net::ObjectFlags::AllowOverride);
    net::StateChannel channel;
    std::vector<uint32_t> words{12};
    std::vector<net::OutgoingObject> objects{{spawn.Object, 1, &spawn.Fields.layout, words}};
    return {
        {Channel::Reliable, net::Encode(hello)},
        {Channel::Reliable, net::Encode(spawn)},
        {Channel::Reliable, net::Encode(net::AuthorityRequest{ObjectId::Spawned(1, 3)})},
        {Channel::Reliable, net::Encode(net::SceneChange{2, 0})},
        {Channel::Clock, net::Encode(net::Ping{99})},
        {Channel::State, channel.Write(4, objects)},
    };
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
    switch (random() % 4) {
        case 0:  // flip a few bits
            for (int i = 0, n = 1 + random() % 4; i < n; ++i)
                bytes[random() % bytes.size()] ^= 1u << (random() % 8);
            break;
        case 1:  // cut short
            bytes.resize(random() % bytes.size());
            break;
        case 2:  // something after the end
            for (int i = 0, n = 1 + random() % 8; i < n; ++i) bytes.push_back(static_cast<uint8_t>(random()));
            break;
        default:  // noise of any length the transport carries
            bytes.resize(1 + random() % net::MaxPacketBytes);
            for (auto& b : bytes) b = static_cast<uint8_t>(random());
            break;
    }
    if (bytes.empty()) bytes.push_back(0);
    return bytes;
}

// What a packet is to the relay from a member: a message (or ping) it takes, or grounds to drop
// the sender. State packets depend on the relay's snapshots, so they are judged by the relay alone.
bool Acceptable(Channel channel, const std::vector<uint8_t>& bytes) {
    auto decoded = net::Decode(bytes);
    if (!decoded) return false;
    net::MessageType type = net::TypeOf(decoded.Value());
    if (channel == Channel::Clock) return type == net::MessageType::Ping;
    using T = net::MessageType;
    return type == T::Spawn || type == T::Despawn || type == T::AuthorityRequest ||
           type == T::AuthorityRelease || type == T::SceneChange || type == T::SceneReady || type == T::Leave;
}
}  // namespace

TEST_F(RelayInputTest, MangledPacketsDropTheirSenderAndNobodyElse) {
    StartRelay();
    TestPeer& alice = Join("alice");
    TestPeer& bob = Join("bob");
    std::mt19937 random(20260101);
    const auto seeds = Seeds(HelloFor("fuzz"));
    int dropped = 0;
    for (int round = 0; round < 48; ++round) {
        // Each sender in a race of its own, so the two players' session never fills up.
        std::string race = "fuzz-race-" + std::to_string(round);
        bool joinFirst = round % 3 != 0;
        TestPeer& sender = joinFirst ? Join("fuzzer", race) : Connect();
        const auto& [channel, seed] = seeds[random() % seeds.size()];
        std::vector<uint8_t> bytes = Mutate(seed, random);
        sender.SendRaw(channel, bytes);
        // State packets from a member depend on the relay's snapshots: only the relay judges them.
        bool expectDrop = channel == Channel::State ? !joinFirst : !Acceptable(channel, bytes);
        if (!joinFirst && channel == Channel::Reliable) {
            // As a first packet it must be a hello that admits it; whatever else gets a refusal.
            ASSERT_TRUE(Pump([&] { return sender.Disconnected() || sender.Has<net::JoinReply>(); }))
                << "round " << round;
        } else if (expectDrop) {
            ASSERT_TRUE(Pump([&] { return sender.Disconnected(); })) << "round " << round << ": not dropped";
            ++dropped;
        } else {
            Settle();
        }
        if (expectDrop && joinFirst) {
            EXPECT_TRUE(sender.Has<net::Shutdown>()) << "round " << round;
        }
        sender.Disconnect();
        Pump([&] { return sender.Disconnected(); });
        seats.erase({race, "fuzzer"});
    }
    EXPECT_GT(dropped, 10);
    EXPECT_TRUE(Logged("relay: dropped"));

    // The two players never noticed.
    ASSERT_FALSE(alice.Disconnected());
    ASSERT_FALSE(bob.Disconnected());
    net::Spawn spawn = SpawnOf(ObjectId::Spawned(1, 1), 3);
    alice.Send(spawn);
    ASSERT_TRUE(Pump([&] { return bob.Has<net::Spawn>(); }));
    EXPECT_EQ(relay->FindSession("race-1")->Players().size(), 2u);
}

TEST_F(RelayInputTest, AFloodIsCutOffWithoutCostingAnyoneElseAMessage) {
    settings.reliablePerSecond = 100;
    StartRelay();
    TestPeer& flooder = Join("flooder");
    TestPeer& talker = Join("talker");
    TestPeer& listener = Join("listener");
    ASSERT_TRUE(Pump([&] { return flooder.All<net::PlayerJoined>().size() == 2; }));
    net::Spawn spawn = SpawnOf(ObjectId::Spawned(2, 1), 0, net::ObjectFlags::AllowOverride);
    talker.Send(spawn);
    ASSERT_TRUE(Pump([&] { return listener.Has<net::Spawn>(); }));

    // Many times the allowance within one second of the relay's time; meanwhile the talker asks
    // for authority as often as it may.
    for (int i = 0; i < 500; ++i) flooder.Send(net::AuthorityRequest{ObjectId::Spawned(3, 99)});
    for (int i = 0; i < 20; ++i) {
        talker.Send(net::AuthorityRelease{spawn.Object});
        talker.Send(net::AuthorityRequest{spawn.Object});
    }
    ASSERT_TRUE(Pump([&] { return flooder.Disconnected(); }));
    ASSERT_TRUE(flooder.Has<net::Shutdown>());
    EXPECT_NE(flooder.All<net::Shutdown>()[0].Detail.find("more than 100"), std::string::npos)
        << flooder.All<net::Shutdown>()[0].Detail;
    EXPECT_TRUE(Logged("more than 100 packets a second on the reliable channel"));

    // Every one of the talker's releases and grants reached the listener.
    ASSERT_TRUE(Pump([&] {
        int fromTalker = 0;
        for (const auto& changed : listener.All<net::AuthorityChanged>())
            if (changed.StateAuthority == 2 || changed.StateAuthority == net::NoPlayer) ++fromTalker;
        return fromTalker >= 40;
    }));
    EXPECT_FALSE(talker.Disconnected());
    EXPECT_FALSE(listener.Disconnected());
    ASSERT_TRUE(Pump([&] { return listener.Has<net::PlayerLeft>(); }));
    EXPECT_EQ(listener.All<net::PlayerLeft>()[0].Player, 1);
}

TEST_F(RelayInputTest, ALongerPacketThanTheTransportTakesNeverReachesTheRelay) {
    settings.peerTimeoutMillis = 1000;
    StartRelay();
    TestPeer& listener = Join("listener");
    // A peer whose own transport would send more than the relay takes.
    std::string error;
    net::EnetOptions generous;
    generous.maxPacketBytes = 4 * net::MaxPacketBytes;
    generous.timeoutMillis = 1000;
    auto host = net::EnetHost::Client(generous, error);
    ASSERT_TRUE(host) << error;
    net::PeerId relayPeer = host->Connect("127.0.0.1", relay->Port());
    bool gone = false, connected = false;
    auto service = [&] {
        host->Service([&](const net::EnetEvent& e) {
            if (e.kind == net::EnetEvent::Kind::Connected) connected = true;
            if (e.kind == net::EnetEvent::Kind::Disconnected) gone = true;
        });
    };
    ASSERT_TRUE(Pump([&] {
        service();
        return connected;
    }));
    std::vector<uint8_t> huge(2 * net::MaxPacketBytes, 0x42);
    ASSERT_TRUE(host->Send(relayPeer, Channel::Reliable, huge));
    // ENet refuses it unread, the sender's reliable channel stalls, and it times out.
    ASSERT_TRUE(Pump(
        [&] {
            service();
            return gone;
        },
        5));
    EXPECT_FALSE(listener.Disconnected());
    EXPECT_FALSE(Logged("refused 127.0.0.1")) << "nothing of it reached the relay's code";
}
