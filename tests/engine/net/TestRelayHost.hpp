#pragma once
// racer-server's relay host in the test's process, for runners over real ENet: it admits any user
// of "match-1" who holds a session token signed with its key, and its clocks follow the frames'
// virtual time.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Time.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/SessionToken.hpp"
#include "server/relay/RelayHost.hpp"

class TestRelayHost {
public:
    static constexpr int64_t StartMillis = 1767225600000;  // 2026-01-01T00:00:00Z
    static constexpr const char* Key = "runner-test-session-key";

    // Listens on loopback, any free UDP port; Port() is 0 when it could not.
    TestRelayHost() {
        RelayAccess access;
        access.sessionKey = Key;
        access.isSeated = [](const std::string& match, const std::string&) { return match == "match-1"; };
        host = std::make_unique<RelayHost>(clock, RelaySettings{}, access, [] {
            return static_cast<int64_t>(std::llround(Time::RealtimeSinceStartup() * 1e6));
        });
        _port = host->Start("127.0.0.1", 0, error).value_or(0);
    }

    uint16_t Port() const { return _port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(_port); }

    // A token for user, valid for an hour from the relay's now.
    std::string CredentialFor(const std::string& user) const {
        TokenClaims claims;
        claims.tokenId = "token-" + user;
        claims.userId = user;
        claims.username = user;
        claims.issuedAt = clock.NowSeconds();
        claims.expiresAt = clock.NowSeconds() + 3600;
        return session_token::Sign(claims, Key);
    }

    // Brings the relay's clock to the frames' virtual time (never back).
    void FollowFrames() {
        const int64_t now = StartMillis + static_cast<int64_t>(std::llround(Time::UnscaledTime() * 1000));
        if (now > clock.NowMillis()) clock.Advance(now - clock.NowMillis());
    }

    ManualServerClock clock{StartMillis};
    std::unique_ptr<RelayHost> host;
    std::string error;

private:
    uint16_t _port = 0;
};
