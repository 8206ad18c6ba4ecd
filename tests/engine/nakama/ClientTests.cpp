/*
 * Drives NakamaClient against a ScriptedServer on loopback and checks both what the client returns
 * and what it sent. Each test installs onRequest to choose the replies, runs a call through
 * RunTask or by hand in virtual time, and then reads server.requests, whose size is the number of
 * attempts. Between them the tests cover authentication, compression, retries and their delays,
 * timeouts, session refresh, calls that must not be repeated, and a client destroyed in mid-call.
 * Loops over several cases clear server.requests first, because the fixture's server lives for the
 * whole test.
 */
#include <gtest/gtest.h>

#include "NakamaTestSupport.hpp"
#include "ScriptedServer.hpp"
#include "base/Zlib.hpp"
#include "engine/core/Time.hpp"
#include "engine/nakama/NakamaClient.hpp"

namespace {
class ClientTest : public ::testing::Test {
protected:
    // Built anew for each client, so a test may change its copy, for example the host or the retry
    // delay, without touching the others.
    ClientSettings Settings() {
        ClientSettings s;
        s.scheme = "http";
        s.host = "127.0.0.1";
        s.port = server.Port();
        s.serverKey = "Tm4pRw7kZc2bVn9e";
        return s;
    }
    // Gives the JSON the client meant to send, whether or not it was compressed. Header names are
    // lowercase because the server stores them that way.
    static std::string Body(const ScriptedRequest& r) {
        auto it = r.headers.find("content-encoding");
        if (it == r.headers.end()) return r.body;
        // Output is capped at 1 MiB. Data that does not decompress turns into a marker text, so
        // the comparison fails readably and the test does not stop on an empty optional.
        return Zlib::Decompress(r.body, ZlibFormat::Gzip, 1 << 20).value_or("<not gzip>");
    }
    // Only the auth token gets the given lifetime; the refresh token lasts a day (86400 s). A
    // short value therefore means a session that needs a refresh and still can have one.
    std::shared_ptr<Session> SessionExpiringIn(int64_t seconds, const std::string& user = "u1") {
        int64_t now = Session::Now();
        auto s = Session::Restore(
            MakeToken(R"({"uid":")" + user + R"(","usn":"n","exp":)" + std::to_string(now + seconds) + "}"),
            MakeToken(R"({"uid":")" + user + R"(","exp":)" + std::to_string(now + 86400) + "}"));
        // The session is shared because a refresh changes it in place, and tests look at the same
        // object after the call.
        return std::make_shared<Session>(*s);
    }

    // The order matters. The server's constructor takes its IoContext from Application::Current(),
    // so app comes before it, and members are destroyed in reverse, so the server closes its
    // sockets while app still exists. The log capture comes first and so covers the set-up and end
    // of both.
    LogCapture logs;
    Application app{PlatformServices{}};
    ScriptedServer server;
};
}  // namespace

TEST_F(ClientTest, AuthenticatesTheDeviceWithTheServerKeyAndACompressedBody) {
    std::string token = MakeToken(R"({"uid":"user-1","usn":"racer42","exp":1900000000})");
    // One token serves as both auth and refresh token; the user id and name checked below come
    // from its claims, as the reply has no such fields.
    server.onRequest = [&](const ScriptedRequest&) {
        return ScriptedReply{
            200, R"({"created":true,"token":")" + token + R"(","refresh_token":")" + token + "\"}"};
    };
    NakamaClient client(Settings());
    auto session = RunTask(app, client.AuthenticateDevice("device-id-12345"));
    ASSERT_TRUE(session) << session.Error().message;
    EXPECT_EQ(session.Value().UserId(), "user-1");
    EXPECT_EQ(session.Value().Username(), "racer42");
    EXPECT_TRUE(session.Value().Created());

    ASSERT_EQ(server.requests.size(), 1u);
    const ScriptedRequest& r = server.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v2/account/authenticate/device?create=true");
    // HTTP Basic joins user and password with a colon. The server key is the user and the password
    // is empty, hence the colon at the end.
    EXPECT_EQ(r.headers.at("authorization"), "Basic " + Base64::Encode("Tm4pRw7kZc2bVn9e:"));
    EXPECT_EQ(r.headers.at("content-encoding"), "gzip");
    EXPECT_EQ(Body(r), R"({"id":"device-id-12345"})");
}

TEST_F(ClientTest, CallsAProcedureWithAStringLiteralAndReadsACompressedAnswer) {
    server.onRequest = [](const ScriptedRequest&) {
        ScriptedReply reply{200, R"({"payload":"{\"StatusCode\":0}"})"};
        reply.gzip = true;
        return reply;
    };
    NakamaClient client(Settings());
    auto session = SessionExpiringIn(7200);
    auto answer = RunTask(app, client.Rpc(session, "sign_in", R"({"Language":"en"})"));
    ASSERT_TRUE(answer) << answer.Error().message;
    // The payload is a JSON string that holds JSON. The client removes the outer layer only and
    // hands back the inner text unparsed.
    EXPECT_EQ(answer.Value(), R"({"StatusCode":0})");
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].target, "/v2/rpc/sign_in");
    EXPECT_EQ(server.requests[0].headers.at("authorization"), "Bearer " + session->AuthToken());
    EXPECT_EQ(server.requests[0].headers.at("accept-encoding"), "gzip");
    // The same wrapping on the way out: the whole body is one JSON string, with the quotes of the
    // argument escaped.
    EXPECT_EQ(Body(server.requests[0]), R"("{\"Language\":\"en\"}")");
}

TEST_F(ClientTest, RetriesTransientFailuresTwiceWithGrowingDelays) {
    struct Case {
        std::vector<int> statuses;
        size_t attempts;
        int finalStatus;  // 200 for success
    };
    // Server failures of the 5xx kind are tried up to three times in all, and the last status is
    // the one reported: 503, 502, 500 ends as 500. The 4xx answers end the call at the first
    // attempt.
    for (const Case& c :
         {Case{{503, 503, 200}, 3, 200}, Case{{503, 502, 500}, 3, 500}, Case{{500, 200}, 2, 200},
          Case{{401}, 1, 401}, Case{{404}, 1, 404}, Case{{400}, 1, 400}}) {
        server.requests.clear();
        std::vector<double> times;
        server.onRequest = [&](const ScriptedRequest&) {
            // The number of times noted so far is the index of this attempt. It is held at the
            // last entry, so an unexpected extra attempt gets a repeated status and shows up in
            // the attempt count.
            int status = c.statuses[std::min(times.size(), c.statuses.size() - 1)];
            times.push_back(Time::UnscaledTime());
            return ScriptedReply{status,
                                 status == 200 ? R"({"payload":"ok"})" : R"({"code":13,"message":"down"})"};
        };
        NakamaClient client(Settings());
        auto answer = RunTask(app, client.Rpc(SessionExpiringIn(7200), "find_match", ""));
        std::string name =
            "statuses " + std::to_string(c.statuses.size()) + " ending " + std::to_string(c.finalStatus);
        EXPECT_EQ(server.requests.size(), c.attempts) << name;
        EXPECT_EQ(answer.Ok(), c.finalStatus == 200) << name;
        if (!answer) {
            EXPECT_EQ(answer.Error().status, c.finalStatus) << name;
        }
        // Backoff from 200 ms, doubling, with up to half of each step random.
        if (times.size() >= 2) {
            // The first wait lies between 100 and 200 ms and the second between 200 and 400 ms.
            // The upper bounds add 150 ms of slack, since the times also include the request
            // itself and the steps of virtual time.
            EXPECT_GE(times[1] - times[0], 0.1) << name;
            EXPECT_LE(times[1] - times[0], 0.35) << name;
        }
        if (times.size() >= 3) {
            EXPECT_GE(times[2] - times[1], 0.2) << name;
            EXPECT_LE(times[2] - times[1], 0.55) << name;
        }
    }
}

TEST_F(ClientTest, GivesUpOnASilentServerAfterFiveSecondsAnAttempt) {
    server.onRequest = [](const ScriptedRequest&) {
        ScriptedReply reply;
        reply.hang = true;
        return reply;
    };
    NakamaClient client(Settings());
    double start = Time::UnscaledTime();
    auto answer = RunTask(app, client.Rpc(SessionExpiringIn(7200), "get_config", ""));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.Error().kind, NakamaError::Kind::Timeout);
    EXPECT_EQ(server.requests.size(), 3u) << "a timeout is transient";
    double elapsed = Time::UnscaledTime() - start;
    // Three attempts of 5 s make 15 s. The two waits between them add at most 0.2 + 0.4 s, so
    // about 15.6 s is expected and 17 leaves room.
    EXPECT_GE(elapsed, 15.0);
    EXPECT_LT(elapsed, 17.0);
}

TEST_F(ClientTest, AnswersThatCannotBeReadFailWithoutACrash) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        NakamaError::Kind kind;
        size_t attempts;
    };
    ScriptedReply garbage;
    garbage.raw = "this is not http at all\r\n\r\n";
    ScriptedReply truncated;
    // The header promises 100 bytes but only six follow before the server closes the connection.
    // That looks like a broken connection and not a wrong answer, so it is the one case here that
    // is tried again.
    truncated.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"payl";
    ScriptedReply badGzip{200, "not gzip"};
    // Only the header claims gzip. The reply's own gzip flag stays off, so the server sends the
    // plain body as it is.
    badGzip.headers["Content-Encoding"] = "gzip";
    // An answer that arrived whole but makes no sense is a Protocol error and ends the call after
    // one attempt, since asking again would hardly change it.
    for (const Case& c : {Case{"garbage", garbage, NakamaError::Kind::Protocol, 1},
                          Case{"truncated", truncated, NakamaError::Kind::Transport, 3},
                          Case{"payload of the wrong type", ScriptedReply{200, R"({"payload":5})"},
                               NakamaError::Kind::Protocol, 1},
                          Case{"not JSON", ScriptedReply{200, "<html>"}, NakamaError::Kind::Protocol, 1},
                          Case{"broken gzip", badGzip, NakamaError::Kind::Protocol, 1}}) {
        server.requests.clear();
        server.onRequest = [&](const ScriptedRequest&) { return c.reply; };
        NakamaClient client(Settings());
        auto answer = RunTask(app, client.Rpc(SessionExpiringIn(7200), "get_player_profile", ""));
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.Error().kind, c.kind) << c.name << ": " << answer.Error().message;
        EXPECT_EQ(server.requests.size(), c.attempts) << c.name;
    }
}

TEST_F(ClientTest, AServerErrorCarriesItsStatusCodeAndMessage) {
    server.onRequest = [](const ScriptedRequest&) {
        // The HTTP status and the code in the body are separate numbers, and both must reach the
        // error.
        return ScriptedReply{401,
                             R"({"error":"Auth token invalid","message":"Auth token invalid","code":16})"};
    };
    NakamaClient client(Settings());
    auto answer = RunTask(app, client.Rpc(SessionExpiringIn(7200), "sign_in", ""));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.Error().kind, NakamaError::Kind::Server);
    EXPECT_EQ(answer.Error().status, 401);
    EXPECT_EQ(answer.Error().code, 16);
    EXPECT_EQ(answer.Error().message, "Auth token invalid");
}

TEST_F(ClientTest, RefreshesASessionCloseToExpiryBeforeTheCall) {
    std::string fresh =
        MakeToken(R"({"uid":"u1","usn":"n","exp":)" + std::to_string(Session::Now() + 7200) + "}");
    // The path tells the refresh from the call itself. The refresh reply has no refresh_token,
    // which leads to the check below that the old one is kept.
    server.onRequest = [&](const ScriptedRequest& r) {
        if (r.target == "/v2/account/session/refresh")
            return ScriptedReply{200, R"({"token":")" + fresh + "\"}"};
        return ScriptedReply{200, R"({"payload":"done"})"};
    };
    NakamaClient client(Settings());
    int told = 0;
    client.onSessionRefreshed = [&](const Session& s) {
        ++told;
        EXPECT_EQ(s.AuthToken(), fresh);
    };
    // A minute left is close enough to expiry for a refresh, while the hour used at the end of the
    // test is not; the client's threshold lies between them.
    auto soon = SessionExpiringIn(60);
    // Copied before the call, because the refresh updates this very session object.
    std::string refreshToken = soon->RefreshToken();
    auto answer = RunTask(app, client.Rpc(soon, "get_config", ""));
    ASSERT_TRUE(answer);
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(Body(server.requests[0]), R"({"token":")" + refreshToken + "\"}");
    // The call that follows already uses the new token, so the refresh must have finished before
    // the request was built.
    EXPECT_EQ(server.requests[1].headers.at("authorization"), "Bearer " + fresh);
    EXPECT_EQ(soon->AuthToken(), fresh);
    EXPECT_EQ(soon->RefreshToken(), refreshToken) << "a server that does not rotate it keeps the old one";
    EXPECT_EQ(told, 1);

    server.requests.clear();
    RunTask(app, client.Rpc(SessionExpiringIn(3600), "get_config", ""));
    EXPECT_EQ(server.requests.size(), 1u) << "an hour left needs no refresh";
}

TEST_F(ClientTest, PlainHttpGoesOnlyToLoopback) {
    // Neither a public name nor a private network address counts as loopback. The error is not
    // transient, so the client does not spend its retries on a setting that cannot change.
    for (const char* host : {"example.com", "10.1.2.3"}) {
        ClientSettings s = Settings();
        s.host = host;
        NakamaClient client(s);
        auto answer = RunTask(app, client.AuthenticateDevice("device-id-12345"));
        ASSERT_FALSE(answer) << host;
        EXPECT_EQ(answer.Error().kind, NakamaError::Kind::Settings) << host;
        EXPECT_FALSE(answer.Error().IsTransient()) << host;
    }
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(ClientTest, LooksUsersUpByExactUsername) {
    server.onRequest = [](const ScriptedRequest& r) {
        // A reply without a "users" field is a success with an empty list and not an error.
        if (r.target.find("nobody") != std::string::npos) return ScriptedReply{200, "{}"};
        return ScriptedReply{
            200,
            R"({"users":[{"id":"u-1","username":"racer42","lang_tag":"en","online":true,"edge_count":3}]})"};
    };
    NakamaClient client(Settings());
    auto users = RunTask(app, client.GetUsersByUsername(SessionExpiringIn(7200), {"racer42"}));
    ASSERT_TRUE(users);
    ASSERT_EQ(users.Value().size(), 1u);
    EXPECT_EQ(users.Value()[0].id, "u-1");
    EXPECT_TRUE(users.Value()[0].online);
    EXPECT_EQ(users.Value()[0].edgeCount, 3);
    EXPECT_EQ(server.requests[0].method, "GET");
    // The query keeps the '&' after the name, and the comparison is exact, so a change in how it
    // is built shows here.
    EXPECT_EQ(server.requests[0].target, "/v2/user?usernames=racer42&");
    auto none = RunTask(app, client.GetUsersByUsername(SessionExpiringIn(7200), {"nobody"}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.Value().empty());
}

// A call that must run once (a purchase) is given up when its answer is lost after the request
// may have reached the server; a repeatable one is tried again as usual.
TEST_F(ClientTest, ACallThatMustRunOnceIsNotSentAgainOnceTheServerMayHaveSeenIt) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        NakamaClient::Resend resend;
        size_t attempts;
    };
    // With drop the server reads and records the request, then closes without a word. The attempt
    // is therefore counted, though the client never gets an answer.
    ScriptedReply lost;
    lost.drop = true;
    ScriptedReply silent;
    silent.hang = true;
    // Here an answer does arrive, but a 503 does not say whether the purchase went through, so
    // OnlyIfNotSent still stops after one attempt.
    const ScriptedReply unwell{503, R"({"code":14,"message":"down"})"};
    for (const Case& c :
         {Case{"answer lost", lost, NakamaClient::Resend::OnlyIfNotSent, 1},
          Case{"no answer in time", silent, NakamaClient::Resend::OnlyIfNotSent, 1},
          Case{"server unwell", unwell, NakamaClient::Resend::OnlyIfNotSent, 1},
          Case{"answer lost, repeatable", lost, NakamaClient::Resend::OnTransientFailure, 3},
          Case{"server unwell, repeatable", unwell, NakamaClient::Resend::OnTransientFailure, 3}}) {
        server.requests.clear();
        server.onRequest = [&](const ScriptedRequest&) { return c.reply; };
        NakamaClient client(Settings());
        auto answer = RunTask(
            app, client.Rpc(SessionExpiringIn(7200), "buy_obstacle", R"({"ObstacleId":1003})", c.resend));
        ASSERT_FALSE(answer) << c.name;
        // The error stays transient even when no retry was made. It is the sent flag, together
        // with the resend mode, that separates one attempt from three.
        EXPECT_TRUE(answer.Error().IsTransient()) << c.name << ": " << answer.Error().message;
        EXPECT_TRUE(answer.Error().sent) << c.name;
        EXPECT_EQ(server.requests.size(), c.attempts) << c.name;
    }
}

TEST_F(ClientTest, ACallThatMustRunOnceIsSentAgainWhenTheConnectionWasRefused) {
    server.onRequest = [](const ScriptedRequest&) { return ScriptedReply{200, R"({"payload":"bought"})"}; };
    ClientSettings s = Settings();
    // The refusal comes at once; the second try waits 5 to 10 seconds of game time.
    s.retryBaseDelayMilliseconds = 10000;
    NakamaClient client(s);
    server.StopListening();
    Task<NakamaResult<std::string>> call =
        client.Rpc(SessionExpiringIn(7200), "buy_obstacle", R"({"ObstacleId":1003})",
                   NakamaClient::Resend::OnlyIfNotSent);
    // Started by hand and not through RunTask, because the server has to come back between the two
    // attempts.
    call.Start();
    app.RunFor(1);
    // After one second the refused attempt is over and the client is still waiting out its delay
    // of at least 5 s, so listening resumes before the second try.
    ASSERT_FALSE(call.IsDone());
    server.ResumeListening();
    app.RunUntil([&] { return call.IsDone(); }, 30);
    ASSERT_TRUE(call.IsDone());
    auto answer = call.Result();
    ASSERT_TRUE(answer) << answer.Error().message;
    EXPECT_EQ(answer.Value(), "bought");
    // The refused attempt never reached the server, so only the second is recorded and the
    // purchase runs once.
    EXPECT_EQ(server.requests.size(), 1u);
}

// The client goes (its hub was destroyed) while a call waits for the server: when the wait ends,
// nothing of the client is touched again, no attempt follows and the call ends cancelled.
TEST_F(ClientTest, AClientDestroyedWithACallOnTheWayCancelsTheCall) {
    struct Case {
        const char* name;
        int64_t sessionSecondsLeft;  // a minute: the refresh before the call is on the way
    };
    // With 7200 s left the pending request is the call itself; with 60 s it is the refresh. Either
    // way exactly one request has reached the server when the client goes.
    for (const Case& c : {Case{"the call itself", 7200}, Case{"the refresh before it", 60}}) {
        server.requests.clear();
        server.onRequest = [](const ScriptedRequest&) {
            ScriptedReply silent;
            silent.hang = true;
            return silent;
        };
        // Held by pointer so that it can be destroyed while the call is still suspended.
        auto client = std::make_unique<NakamaClient>(Settings());
        int told = 0;
        client->onSessionRefreshed = [&](const Session&) { ++told; };
        auto session = SessionExpiringIn(c.sessionSecondsLeft);
        const std::string token = session->AuthToken();
        Task<NakamaResult<std::string>> call = client->Rpc(session, "get_config", "");
        call.Start();
        // Runs only until the server has seen the request, so the client is surely waiting for the
        // answer when it is destroyed.
        app.RunUntil([&] { return !server.requests.empty(); }, 2);
        ASSERT_EQ(server.requests.size(), 1u) << c.name;
        client.reset();
        // Three timed-out attempts with their waits take under 16 s, so 20 s is long enough for a
        // wrongly continued call to show itself.
        app.RunFor(20);
        EXPECT_TRUE(call.IsCancelled()) << c.name;
        EXPECT_EQ(server.requests.size(), 1u) << c.name << ": no attempt after the client went";
        EXPECT_EQ(told, 0) << c.name;
        EXPECT_EQ(session->AuthToken(), token) << c.name;
    }
}
