/*
 * Checks that a Session built from token strings exposes their claims, refuses tokens it cannot
 * read, and judges expiry either at a time passed in or on a clock the test replaces. The tests
 * build a session with Restore and then query it or change it through Update; the clock test also
 * uses FromStorage, to set a token just received against one kept from earlier. Session::SetClock
 * belongs to no single session, so the test that replaces the clock clears it again at its end.
 * IsLoopbackHost is checked separately on literal host names.
 */
#include <gtest/gtest.h>

#include "NakamaTestSupport.hpp"
#include "engine/nakama/NakamaSettings.hpp"
#include "engine/nakama/Session.hpp"

namespace {
// The session and refresh tokens a current server issues, and what an older one issues.
const std::string currentToken =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJ0aWQiOiI5YTFjMWY3ZS0zYjZlLTRjMmEtOWQ1NS0wZjZhOGYwZjJiMTEiLCJ1aWQiOiI0YzJhZTU5Mi1iMmE3LTQ0NWUtOThlYy02"
    "OTc2OTQ0NzhiMWMiLCJ1c24iOiJyYWNlcjQyIiwidnJzIjp7InBsYXRmb3JtIjoiYW5kcm9pZCJ9LCJleHAiOjE3NjAwMDAwNjAsImlh"
    "dCI6MTc2MDAwMDAwMH0.5NK1x2Cshfvvw6qcDSZI9zMDoi0NUwRW7yYAbWUR7Lg";
// The refresh token expires an hour after issue and the session token after 60 seconds, so a
// mix-up of the two expiries shows in the first test.
const std::string currentRefresh =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJ0aWQiOiI5YTFjMWY3ZS0zYjZlLTRjMmEtOWQ1NS0wZjZhOGYwZjJiMTEiLCJ1aWQiOiI0YzJhZTU5Mi1iMmE3LTQ0NWUtOThlYy02"
    "OTc2OTQ0NzhiMWMiLCJ1c24iOiJyYWNlcjQyIiwidnJzIjp7InBsYXRmb3JtIjoiYW5kcm9pZCJ9LCJleHAiOjE3NjAwMDM2MDAsImlh"
    "dCI6MTc2MDAwMDAwMH0.VqD_z9-2VLlgcPmxyFaD9KDW0d6qHzFxGPwnAW52UsE";
}  // namespace

TEST(Session, ReadsTheClaimsOfCurrentAndOlderServers) {
    auto current = Session::Restore(currentToken, currentRefresh);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->UserId(), "4c2ae592-b2a7-445e-98ec-697694478b1c");
    EXPECT_EQ(current->Username(), "racer42");
    EXPECT_EQ(current->TokenId(), "9a1c1f7e-3b6e-4c2a-9d55-0f6a8f0f2b11");
    EXPECT_EQ(current->Vars().at("platform"), "android");
    EXPECT_EQ(current->IssuedAt(), 1760000000);
    EXPECT_EQ(current->ExpireTime(), 1760000060);
    EXPECT_EQ(current->RefreshExpireTime(), 1760003600);

    // Older servers leave out tid, iat and vrs.
    auto older = Session::Restore(MakeToken(R"({"uid":"5ed9333c","usn":"probeuser1","exp":1797979845})"), "");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->UserId(), "5ed9333c");
    EXPECT_EQ(older->TokenId(), "");
    EXPECT_FALSE(older->IssuedAt());
    EXPECT_TRUE(older->Vars().empty());
    // Without a refresh token the session is still restored, and its refresh expiry reads 0.
    EXPECT_EQ(older->RefreshExpireTime(), 0);
}

TEST(Session, RefusesTokensItCannotRead) {
    // The cases fail at successive stages: too few parts, a middle part that does not decode, JSON
    // that is no object, a missing uid, a missing exp, an exp of the wrong type, and text that is
    // not JSON. The refresh token is the readable one each time, so only the session token can
    // cause the refusal.
    for (const std::string& token :
         {std::string(""), std::string("garbage"), std::string("a.b"), std::string("a.!!!.c"),
          MakeToken("[1,2]"), MakeToken(R"({"usn":"x","exp":5})"), MakeToken(R"({"uid":"u","usn":"x"})"),
          MakeToken(R"({"uid":"u","exp":"soon"})"), MakeToken("{not json")}) {
        EXPECT_FALSE(Session::Restore(token, currentRefresh)) << token;
    }
}

// The expiry second itself counts as expired: 1760000059 is still valid and 1760000060 is not. The
// refresh token follows the same rule.
TEST(Session, ExpiresAtItsExpiryTime) {
    auto session = Session::Restore(currentToken, currentRefresh);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->HasExpired(1760000059));
    EXPECT_TRUE(session->HasExpired(1760000060));
    EXPECT_FALSE(session->HasRefreshExpired(1760003599));
    EXPECT_TRUE(session->HasRefreshExpired(1760003600));
}

TEST(Session, ALoginsTokenLastsItsOwnLifetimeOnASkewedClockAndRefreshesKeepTheReckoning) {
    const int64_t loginTime = 1760000000;  // on the server's clock
    auto token = [&](int64_t expiresAt, int64_t issuedAt = 1760000000) {
        return MakeToken(R"({"tid":"t1","uid":"u","usn":"n","iat":)" + std::to_string(issuedAt) +
                         R"(,"exp":)" + std::to_string(expiresAt) + "}");
    };
    struct Case {
        const char* name;
        int64_t skew;  // the local clock less the server's
    };
    for (const Case& c : {Case{"clocks agree", 0}, Case{"three hours ahead", 3 * 3600},
                          Case{"three hours behind", -3 * 3600}, Case{"a week ahead", 7 * 86400}}) {
        int64_t local = loginTime + c.skew;
        // The clock reads local by reference, so each later assignment to local moves time for the
        // sessions already made.
        Session::SetClock([&] { return local; });
        auto received = Session::Restore(token(loginTime + 7200), "");
        // Same token as above, but a stored one may be of any age, so its iat says nothing about
        // the skew of the local clock. Three hours ahead, it looks expired although the server
        // would still take it.
        auto stored = Session::FromStorage(token(loginTime + 7200), "");
        ASSERT_TRUE(received && stored) << c.name;
        EXPECT_FALSE(received->IsExpired()) << c.name;
        EXPECT_EQ(received->SecondsLeft(), 7200) << c.name;
        // A kept token is read on the local clock: whatever it says is all there is to go by.
        EXPECT_EQ(stored->IsExpired(), c.skew >= 7200) << c.name;
        local += 7199;
        EXPECT_FALSE(received->IsExpired()) << c.name;
        local += 1;
        EXPECT_TRUE(received->IsExpired()) << c.name;

        // A refresh keeps the login's id and issue time and moves the expiry on the server's clock.
        local = loginTime + c.skew + 5400;
        // The refreshed token keeps iat at the login, so its expiry lies 5400 + 7200 = 12600
        // seconds after issue. With 5400 of them gone, 7200 are left; counting the whole span from
        // the moment of refresh would give 12600.
        ASSERT_TRUE(received->Update(token(loginTime + 5400 + 7200), "")) << c.name;
        EXPECT_EQ(received->SecondsLeft(), 7200)
            << c.name << ": the refreshed token lasts two hours, not three and a half";
        // A new login is reckoned afresh.
        ASSERT_TRUE(
            received->Update(MakeToken(R"({"tid":"t2","uid":"u","iat":)" + std::to_string(loginTime + 9000) +
                                       R"(,"exp":)" + std::to_string(loginTime + 9060) + "}"),
                             ""))
            << c.name;
        // The new tid comes with a new iat, 9000 seconds after the first login, while the local
        // clock stands only 5400 after it. Keeping the old reckoning would leave 9060 - 5400 =
        // 3660 seconds instead of 60.
        EXPECT_EQ(received->SecondsLeft(), 60) << c.name;
    }
    // Without an issue time only the local clock can tell.
    int64_t local = loginTime + 3 * 3600;
    Session::SetClock([&] { return local; });
    auto older =
        Session::Restore(MakeToken(R"({"uid":"u","exp":)" + std::to_string(loginTime + 7200) + "}"), "");
    ASSERT_TRUE(older);
    // The clock is 10800 seconds past the login and the token ends at 7200.
    EXPECT_TRUE(older->IsExpired());
    // The clock function refers to a local of this test, so it must not outlive it.
    Session::SetClock({});
}

TEST(Session, AnUpdateWithAnUnreadableTokenChangesNothing) {
    auto session = Session::Restore(currentToken, currentRefresh);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->Update("broken", "also broken"));
    EXPECT_EQ(session->AuthToken(), currentToken);
    EXPECT_EQ(session->RefreshToken(), currentRefresh);
    // An update may bring another user: the uid changes with the token.
    EXPECT_TRUE(session->Update(MakeToken(R"({"uid":"u2","usn":"n2","exp":1900000000})"), ""));
    EXPECT_EQ(session->UserId(), "u2");
    EXPECT_EQ(session->RefreshToken(), currentRefresh) << "an empty refresh token keeps the old one";
}

TEST(Transport, OnlyLoopbackHostsCountAsLoopback) {
    struct Case {
        const char* host;
        bool loopback;
    };
    for (const Case& c :
         {Case{"localhost", true}, Case{"127.0.0.1", true}, Case{"127.8.9.10", true}, Case{"::1", true},
          Case{"[::1]", true}, Case{"10.0.0.1", false}, Case{"localhost.example.com", false},
          Case{"example.com", false}, Case{"", false}, Case{"0.0.0.0", false}}) {
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
    }
}
