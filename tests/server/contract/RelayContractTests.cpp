/*
 * Runs a relay against the server that the contract fixture provides and checks whom it lets in.
 * Each attempt starts as a TestPeer's hello, passes through the RelayHost with its session key and
 * its SeatCheck callback, and comes back as a join or a denial whose text the tests compare. The
 * last test parses addresses only and needs no server.
 */
#include <chrono>
#include <thread>

#include "ContractFixture.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/relay/RelayHost.hpp"
#include "server/relay/SeatCheck.hpp"
#include "tests/server/relay/TestPeer.hpp"

namespace {
// racer-relay's part: a relay beside the game server takes a player's session token with the
// server's session key and asks the server (relay_seat, with the HTTP key) whether the player
// holds a seat in the race its session is named after.
class StandaloneRelay : public ContractFixture {
protected:
    void SetUp() override {
        ContractFixture::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so without
        // this check the relay would be built with no server behind it.
        if (IsSkipped() || HasFatalFailure()) return;
        SeatCheckSettings seats;
        seats.port = port;
        seats.httpKey = ContractServer::HttpKey;
        check = std::make_unique<SeatCheck>(seats);
        RelayAccess access;
        access.sessionKey = ContractServer::SessionKey;
        // The callback reaches the seat check through the fixture, so check has to outlive relay;
        // TearDown resets relay and leaves check alone.
        access.isSeated = [this](const std::string& match, const std::string& user) {
            return check->IsSeated(match, user);
        };
        relay = std::make_unique<RelayHost>(clock, RelaySettings{}, access,
                                            [this] { return clock.NowMillis() * 1000; });
        std::string error;
        ASSERT_TRUE(relay->Start("127.0.0.1", 0, error)) << error;
    }
    void TearDown() override {
        peers.clear();
        relay.reset();
        ContractFixture::TearDown();
    }
    // A peer's answer to its hello: the join, or why it was refused.
    std::string Hello(const std::string& session, const std::string& credential) {
        peers.push_back(std::make_unique<TestPeer>(relay->Port()));
        TestPeer& peer = *peers.back();
        net::Hello hello;
        hello.ApplicationVersion = "0.1.0";
        hello.SchemaHash = 0x5EED;
        hello.SessionName = session;
        hello.Credential = credential;
        hello.AllowCreate = true;
        hello.TicksPerSecond = 60;
        bool sent = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Nothing else drives the relay or the peer, so both are pumped here in turn. The limit is
        // five seconds of real time, since the manual clock does not move by itself.
        while (std::chrono::steady_clock::now() < until) {
            relay->Poll();
            peer.Service();
            if (peer.Connected() && !sent) {
                peer.Send(hello);
                sent = true;
            }
            if (peer.Has<net::JoinReply>()) return "joined";
            if (peer.Has<net::Denied>()) return "denied: " + peer.All<net::Denied>()[0].Detail;
            std::this_thread::yield();
        }
        return "no answer";
    }

    ManualServerClock clock{ServerThread::StartMillis};
    std::unique_ptr<SeatCheck> check;
    std::unique_ptr<RelayHost> relay;
    std::vector<std::unique_ptr<TestPeer>> peers;
};
RACER_CONTRACT_SUITE(StandaloneRelay);

TEST_P(StandaloneRelay, AdmitsOnlyASeatedPlayerWithAValidToken) {
    Racer& a = Play("device-relay-a");
    Racer& b = Login("device-relay-b");
    ASSERT_FALSE(a.matchId.empty());
    EXPECT_EQ(Hello(a.matchId, a.token), "joined");
    EXPECT_EQ(Hello(a.matchId, b.token), "denied: the player holds no seat in this race");
    EXPECT_EQ(Hello(a.matchId + "x", a.token), "denied: the player holds no seat in this race");
    std::string forged = a.token;
    // The sixth character from the end lies in the token's signature. The very last one would be a
    // poor choice, as base64 can leave unused bits there and a change might decode to the same
    // bytes.
    char& c = forged[forged.size() - 6];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_EQ(Hello(a.matchId, forged), "denied: the session token is not valid or has expired");
}

TEST_P(StandaloneRelay, AWrongHttpKeySeatsNobody) {
    Racer& a = Play("device-relay-key");
    SeatCheckSettings wrong;
    wrong.port = port;
    wrong.httpKey = "not-the-http-key";
    EXPECT_FALSE(SeatCheck(wrong).IsSeated(a.matchId, a.userId));
    // The same player with the right key is seated, so the refusal above comes from the key alone.
    EXPECT_TRUE(check->IsSeated(a.matchId, a.userId));
}

TEST(SeatCheckAddress, TakesPlainHttpHostAndPort) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // A missing port becomes 80 and one trailing slash is accepted. Another scheme or none, an
    // empty host, port 0 and a port above 65535 give no settings.
    for (const Case& c : {Case{"http://127.0.0.1:7350", true, "127.0.0.1", 7350},
                          Case{"http://nakama.internal:7350/", true, "nakama.internal", 7350},
                          Case{"http://localhost", true, "localhost", 80}, Case{"https://x:1", false, "", 0},
                          Case{"http://x:0", false, "", 0}, Case{"http://x:99999", false, "", 0},
                          Case{"http://:7350", false, "", 0}, Case{"127.0.0.1:7350", false, "", 0}}) {
        auto settings = SeatCheck::FromUrl(c.url);
        EXPECT_EQ(settings.has_value(), c.ok) << c.url;
        if (settings && c.ok) {
            EXPECT_EQ(settings->host, c.host) << c.url;
            EXPECT_EQ(settings->port, c.port) << c.url;
        }
    }
}
}  // namespace
