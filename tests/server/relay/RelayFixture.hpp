#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Log.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/SessionToken.hpp"
#include "server/relay/RelayHost.hpp"
#include "tests/server/relay/TestPeer.hpp"

// The relay on a loopback port with a manual clock (its session clocks, rate windows, deadlines
// and token expiry are virtual), the seats of a few races, and test peers. ENet itself runs on
// real time: Pump services everyone until a condition holds, a few real seconds at most.
class RelayFixture : public ::testing::Test {
protected:
    static constexpr int64_t StartMillis = 1767225600000;  // 2026-01-01T00:00:00Z
    static constexpr const char* Key = "relay-test-session-key";
    static constexpr uint64_t Schema = 0x5EED;

    void SetUp() override {
        _listener = Log::Subscribe([this](LogType, const std::string& line) { logs.push_back(line); });
        Log::SetEcho(false);
    }
    void TearDown() override {
        peers.clear();
        relay.reset();
        Log::Unsubscribe(_listener);
    }

    void StartRelay() {
        RelayAccess access;
        access.sessionKey = Key;
        access.isSeated = [this](const std::string& match, const std::string& user) {
            return seats.count({match, user}) > 0;
        };
        relay =
            std::make_unique<RelayHost>(clock, settings, access, [this] { return clock.NowMillis() * 1000; });
        std::string error;
        ASSERT_TRUE(relay->Start("127.0.0.1", 0, error)) << error;
    }

    std::string Token(const std::string& user, int64_t lifeSeconds = 3600, const char* key = Key) {
        TokenClaims claims;
        claims.tokenId = "token-" + user;
        claims.userId = user;
        claims.username = user;
        claims.issuedAt = clock.NowSeconds();
        claims.expiresAt = clock.NowSeconds() + lifeSeconds;
        return session_token::Sign(claims, key);
    }

    net::Hello HelloFor(const std::string& user, const std::string& session = "race-1") {
        net::Hello hello;
        hello.ApplicationVersion = "0.1.0";
        hello.SchemaHash = Schema;
        hello.SessionName = session;
        hello.Credential = Token(user);
        hello.AllowCreate = true;
        hello.TicksPerSecond = 60;
        return hello;
    }

    // A connected peer, once the relay has it too.
    TestPeer& Connect() {
        peers.push_back(std::make_unique<TestPeer>(relay->Port()));
        TestPeer& peer = *peers.back();
        EXPECT_TRUE(Pump([&] {
            size_t live = 0;
            for (const auto& p : peers) live += p->Disconnected() ? 0 : 1;
            return peer.Connected() && relay->Peers() == live;
        })) << "no connection";
        return peer;
    }

    // A peer that has said hello and heard back, joined or refused.
    TestPeer& Hello(const net::Hello& hello) {
        TestPeer& peer = Connect();
        peer.Send(hello);
        EXPECT_TRUE(Pump([&] { return peer.Has<net::JoinReply>() || peer.Has<net::Denied>(); }))
            << "no answer to the hello";
        return peer;
    }

    // A seated player who joins the session.
    TestPeer& Join(const std::string& user, const std::string& session = "race-1") {
        seats.insert({session, user});
        TestPeer& peer = Hello(HelloFor(user, session));
        EXPECT_TRUE(peer.Has<net::JoinReply>())
            << user << " was refused: "
            << (peer.Has<net::Denied>() ? peer.All<net::Denied>()[0].Detail : std::string());
        return peer;
    }

    // Services the relay and every peer until done holds; false after a few real seconds.
    bool Pump(const std::function<bool()>& done, int seconds = 3) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (relay) relay->Poll();
            for (auto& peer : peers) peer->Service();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    // A few rounds of servicing, for what should not happen.
    void Settle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        Pump([&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Virtual time passes in steps of the relay's service period.
    void Advance(int64_t millis) {
        for (int64_t done = 0; done < millis; done += settings.serviceMillis) {
            clock.Advance(settings.serviceMillis);
            for (auto& peer : peers) peer->Service();
        }
    }

    bool Logged(const std::string& text) const {
        for (const auto& line : logs)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    ManualServerClock clock{StartMillis};
    RelaySettings settings;
    std::set<std::pair<std::string, std::string>> seats;
    std::unique_ptr<RelayHost> relay;
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::vector<std::string> logs;

private:
    int _listener = 0;
};

// A small object: one number 0..1000.
inline net::ObjectFields Counter(uint32_t value) {
    net::ObjectFields fields;
    uint32_t max = 1000;
    fields.layout.AddWords({&max, 1});
    fields.words = {value};
    return fields;
}

inline net::Spawn SpawnOf(net::ObjectId id, uint32_t value, uint8_t flags = 0) {
    net::Spawn spawn;
    spawn.Object = id;
    spawn.Template = 1;
    spawn.Flags = flags;
    spawn.Fields = Counter(value);
    return spawn;
}
