/*
 * Drives the hub against a scripted loopback server and judges it by what the server received,
 * which user ids were announced and what was logged. A test sets the fixture's flags, Answer reads
 * them as each request comes in, and the hub's tasks move on while the application is run. Tasks
 * that must overlap are started by hand, the others go through Run. The connection settings are
 * shared by the whole process, so they are set before the hub exists and put back afterwards.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "NakamaTestSupport.hpp"
#include "ScriptedServer.hpp"
#include "base/Zlib.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/World.hpp"
#include "engine/nakama/NakamaSocket.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/backend/NakamaHub.hpp"

namespace {
// A scripted game server: device logins and refreshes mint readable tokens, procedures answer
// from a table, and the socket accepts unless told otherwise.
class NakamaHubTest : public ::testing::Test {
protected:
    // The order counts: the settings name the server's port before the hub is created, and the hub
    // gets one frame before Init. The subscription comes before a test can authenticate, so the
    // first login is recorded too.
    NakamaHubTest() {
        server.onRequest = [this](const ScriptedRequest& r) { return Answer(r); };
        ClientSettings& s = NakamaHub::Settings();
        saved = s;
        s.scheme = "http";
        s.host = "127.0.0.1";
        s.port = server.Port();
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        hub = GameObject::Create("NakamaHub")->AddComponent<NakamaHub>();
        app.RunFrames(1);
        hub->Init();
        EventManager::Subscribe("nakama:auth", Callback<std::string, std::string>(
                                                   [this](const std::string& id, const std::string&) {
                                                       authEvents.push_back(id);
                                                   }));
    }
    // Settings, subscriptions and scene builders are global and would leak into the next test. The
    // subscribed callback also captures this fixture, so it must not outlast it.
    ~NakamaHubTest() override {
        NakamaHub::Settings() = saved;
        EventManager::Reset();
        SceneManager::ClearRegistry();
    }

    // The expiry is counted in seconds from now: Token(3600) runs out in an hour. The user id is
    // pasted in unescaped, so it must not hold quotes or backslashes.
    std::string Token(int64_t expiresIn, const std::string& user = "user-1") {
        return MakeToken(R"({"uid":")" + user + R"(","usn":"racer42","exp":)" +
                         std::to_string(Session::Now() + expiresIn) + "}");
    }
    // A compressed body is unpacked up to 1 MiB (1 << 20 bytes). One that can't be unpacked
    // becomes an empty string, which then fails the caller's comparison.
    static std::string Body(const ScriptedRequest& r) {
        return r.headers.count("content-encoding")
                   ? Zlib::Decompress(r.body, ZlibFormat::Gzip, 1 << 20).value_or("")
                   : r.body;
    }
    // Counts by prefix, so a target followed by a query string still matches. Searching backwards
    // from position 0 can only find a match at the very start.
    int Count(const std::string& targetStart) const {
        int n = 0;
        for (const auto& r : server.requests) n += r.target.rfind(targetStart, 0) == 0;
        return n;
    }
    // The flags are read per request, so a test can change the server's mood between two attempts
    // of the same task. A refusal wins over a hang when both are set.
    ScriptedReply Answer(const ScriptedRequest& r) {
        if (r.target.rfind("/v2/account/authenticate/device", 0) == 0) {
            if (refuseLogin) return ScriptedReply{503, R"({"code":14,"message":"down"})"};
            if (hangLogin) {
                ScriptedReply silent;
                silent.hang = true;
                return silent;
            }
            // Two hours is less than the day of validity the hub wants of a stored token, so a
            // later start with this one goes to the refresh endpoint.
            std::string t = Token(7200);
            return ScriptedReply{200,
                                 R"({"token":")" + t + R"(","refresh_token":")" + Token(86400 * 30) + "\"}"};
        }
        if (r.target == "/v2/account/session/refresh") {
            if (refuseRefresh)
                return ScriptedReply{401, R"({"code":16,"message":"Refresh token invalid or expired."})"};
            // A user id of its own lets a test tell a refreshed session from a stored one or a
            // fresh login.
            return ScriptedReply{200, R"({"token":")" + Token(7200, "user-refreshed") + "\"}"};
        }
        if (r.target.rfind("/v2/rpc/", 0) == 0) {
            // Counts down per call: with 2, the first two calls get a 401 and the third is
            // answered.
            if (rpcUnauthorized > 0) {
                --rpcUnauthorized;
                return ScriptedReply{
                    401, R"({"error":"Auth token invalid","message":"Auth token invalid","code":16})"};
            }
            // The payload is JSON text inside a JSON string, so the serializer does the escaping
            // of whatever text a test chose.
            if (rpcPayload) {
                boost::json::object answer;
                answer["payload"] = *rpcPayload;
                return ScriptedReply{200, boost::json::serialize(answer)};
            }
            return ScriptedReply{200, R"({"payload":"{\"StatusCode\":0,\"Data\":{\"ConfigVersion\":3}}"})"};
        }
        return ScriptedReply{404, R"({"code":5,"message":"Not Found"})"};
    }
    IPreferences& Prefs() { return Platform::Preferences(); }
    template <class T>
    T Run(Task<T> task) {
        return RunTask(app, std::move(task), 60);
    }

    // Members go in reverse order, so the log capture spans the whole life of the application, and
    // the server goes before the application does.
    LogCapture logs;
    Application app{PlatformServices{}};
    ScriptedServer server;
    ClientSettings saved;
    // Owned by its game object. A test that destroys the object has to clear this pointer itself.
    NakamaHub* hub = nullptr;
    std::vector<std::string> authEvents;
    bool refuseLogin = false;
    bool refuseRefresh = false;
    bool hangLogin = false;
    int rpcUnauthorized = 0;
    // While unset, procedures answer with a successful envelope whose ConfigVersion is 3.
    std::optional<std::string> rpcPayload;
};
}  // namespace

TEST_F(NakamaHubTest, FirstLaunchLogsTheDeviceInStoresItAndConnects) {
    EXPECT_TRUE(Run(hub->AuthenticateAsync(true)));
    EXPECT_EQ(Prefs().GetString("deviceId"), "test-device");
    EXPECT_FALSE(Prefs().GetString("nk.authtoken").empty());
    EXPECT_FALSE(Prefs().GetString("nk.refreshtoken").empty());
    EXPECT_EQ(Count("/v2/account/authenticate/device"), 1);
    EXPECT_EQ(Body(server.requests[0]), R"({"id":"test-device"})");
    EXPECT_EQ(authEvents, std::vector<std::string>{"user-1"});
    EXPECT_TRUE(logs.Has("Session user id: user-1, username: racer42"));
    // Authentication can finish before the socket is open, so the connection is waited for
    // separately.
    app.RunUntil([&] { return hub->IsConnected(); }, 5);
    EXPECT_TRUE(hub->IsConnected());
    EXPECT_TRUE(hub->IsAuthenticated());
    EXPECT_FALSE(hub->IsOffline());
    EXPECT_EQ(hub->GetUserId(), "user-1");
}

TEST_F(NakamaHubTest, AnInstallationKeepsTheDeviceIdItSignedInWithBefore) {
    // Installations from before the per-folder device id stored the machine's derived one.
    const std::string earlier = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    Prefs().SetString("deviceId", earlier);
    // The stored id has to win over "test-device", the id a first launch gets.
    EXPECT_TRUE(Run(hub->AuthenticateAsync(true)));
    ASSERT_EQ(Count("/v2/account/authenticate/device"), 1);
    EXPECT_EQ(Body(server.requests[0]), R"({"id":")" + earlier + R"("})");
    EXPECT_EQ(Prefs().GetString("deviceId"), earlier);
}

TEST_F(NakamaHubTest, StoredTokensAreReusedRefreshedOrReplacedByTheirExpiry) {
    struct Case {
        const char* name;
        std::string stored;
        bool refuseRefresh;
        int refreshes, logins;
        std::string user;
    };
    // The limit is one day, 86400 s: 259200 s left keeps the token, 3600 s sends it to be
    // refreshed. An unreadable token also tries the refresh token first, and only a refused
    // refresh leads to a device login.
    for (const Case& c :
         {Case{"valid beyond a day", Token(3 * 86400, "user-stored"), false, 0, 0, "user-stored"},
          Case{"expiring within a day", Token(3600, "user-stored"), false, 1, 0, "user-refreshed"},
          Case{"refresh refused", Token(3600, "user-stored"), true, 1, 1, "user-1"},
          Case{"corrupt", "not a token", false, 1, 0, "user-refreshed"},
          Case{"corrupt, refresh refused", "not a token", true, 1, 1, "user-1"}}) {
        // One hub serves every case, so what the previous case left in the counts and events must
        // go first.
        server.requests.clear();
        authEvents.clear();
        refuseRefresh = c.refuseRefresh;
        // The hub is already initialised here, so these cases rely on it reading the stored tokens
        // at each authentication.
        Prefs().SetString("nk.authtoken", c.stored);
        Prefs().SetString("nk.refreshtoken", Token(86400 * 30, "user-stored"));
        EXPECT_TRUE(Run(hub->AuthenticateAsync(true))) << c.name;
        EXPECT_EQ(Count("/v2/account/session/refresh"), c.refreshes) << c.name;
        EXPECT_EQ(Count("/v2/account/authenticate/device"), c.logins) << c.name;
        EXPECT_EQ(hub->GetUserId(), c.user) << c.name;
        EXPECT_EQ(authEvents, std::vector<std::string>{c.user}) << c.name;
    }
    EXPECT_TRUE(logs.Has("SessionRefreshAsync failed: Refresh token invalid or expired."));
}

TEST_F(NakamaHubTest, ASecondAuthenticationWhileOneRunsGivesFalse) {
    Task<bool> first = hub->AuthenticateAsync(false);
    // Start runs the task up to its first wait, so the hub is already busy when the second call
    // comes. That one is turned away, not queued, and leaves the first undisturbed.
    first.Start();
    EXPECT_FALSE(Run(hub->AuthenticateAsync(false)));
    app.RunUntil([&] { return first.IsDone(); }, 10);
    ASSERT_TRUE(first.IsDone());
    EXPECT_TRUE(first.Result());
    EXPECT_EQ(Count("/v2/account/authenticate/device"), 1);
}

TEST_F(NakamaHubTest, AFailedLoginIsTriedAgainTenSecondsLater) {
    refuseLogin = true;
    EXPECT_FALSE(Run(hub->AuthenticateAsync(true)));
    EXPECT_TRUE(logs.Has("AuthenticateDeviceAsync failed: "));
    // Taken as a baseline, so the test doesn't depend on how many requests one failed attempt
    // makes.
    int afterFirst = Count("/v2/account/authenticate/device");
    // The server is well again during the wait, so only the hub's delay holds the next login back.
    // Nothing may come in the first 9 s, and success must come by 12 s, which brackets the ten.
    refuseLogin = false;
    app.RunFor(9);
    EXPECT_EQ(Count("/v2/account/authenticate/device"), afterFirst);
    app.RunUntil([&] { return hub->IsAuthenticated(); }, 3);
    EXPECT_TRUE(hub->IsAuthenticated());
}

TEST_F(NakamaHubTest, ACallAnswered401LogsInAfreshAndIsRepeated) {
    // Without a session the call fails inside the hub, and its error kind tells this apart from an
    // answer of the server.
    auto unsent = Run(hub->RpcAsync("sign_in", "{}"));
    ASSERT_FALSE(unsent) << "no session, no call";
    EXPECT_EQ(unsent.Error().kind, NakamaError::Kind::Settings);
    EXPECT_TRUE(server.requests.empty());
    Run(hub->AuthenticateAsync(true));
    server.requests.clear();
    // The calls go 401, 401, 200 with a login after each refusal: three calls and two logins. The
    // first login doesn't count, because the requests were cleared after it.
    rpcUnauthorized = 2;
    auto answer = Run(hub->RpcAsync("sign_in", "{}"));
    ASSERT_TRUE(answer) << answer.Error().message;
    EXPECT_EQ(*answer, R"({"StatusCode":0,"Data":{"ConfigVersion":3}})");
    EXPECT_EQ(Count("/v2/rpc/sign_in"), 3);
    EXPECT_EQ(Count("/v2/account/authenticate/device"), 2);
    EXPECT_TRUE(logs.Has("RpcAsync: sign_in, Auth token invalid"));
}

TEST_F(NakamaHubTest, MetaCallsReadTheEnvelope) {
    Run(hub->AuthenticateAsync(true));
    auto signIn = Run(
        MetaHub::SignIn(SignInRequest{ClientStore::GOOGLE_PLAY, std::string("1.0.0"), std::string("en")}));
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->StatusCode, ResponseCode::Ok);
    ASSERT_TRUE(signIn->Data);
    EXPECT_EQ(signIn->Data->ConfigVersion, 3);
    const ScriptedRequest& last = server.requests.back();
    // The argument travels as a JSON string that itself holds JSON, hence the quotes around the
    // body and the escaped ones inside it.
    EXPECT_EQ(Body(last),
              R"("{\"ClientStore\":\"GOOGLE_PLAY\",\"ClientVersion\":\"1.0.0\",\"Language\":\"en\"}")");
}

TEST_F(NakamaHubTest, ASocketRefusedWith401IsNotTriedAgain) {
    server.refuseUpgradeWith = 401;
    Run(hub->AuthenticateAsync(true));
    // Three times the 10 s retry delay, so a second attempt would have shown up.
    app.RunFor(30);
    EXPECT_EQ(server.upgradeTargets.size(), 1u);
    EXPECT_TRUE(hub->IsOffline()) << "a failed connect counts as offline";

    server.refuseUpgradeWith = 503;
    // An earlier 401 doesn't bar an explicit connect.
    Run(hub->TryConnectAsync(0));
    // Read once the failed connect has returned, so the 10.5 s that follow have room for one
    // retry; the next would be due some 10 s after it.
    size_t before = server.upgradeTargets.size();
    app.RunFor(10.5);
    EXPECT_EQ(server.upgradeTargets.size(), before + 1) << "other failures retry after 10 s";
}

TEST_F(NakamaHubTest, ADroppedSocketGoesOfflineAndReconnects) {
    Run(hub->AuthenticateAsync(true));
    app.RunUntil([&] { return hub->IsConnected(); }, 5);
    server.DropSockets();
    app.RunUntil([&] { return hub->IsOffline(); }, 1);
    EXPECT_TRUE(hub->IsOffline());
    // A dropped socket has to be back within 3 s, well before the 10 s wait that follows a refused
    // connect.
    app.RunUntil([&] { return hub->IsConnected(); }, 3);
    EXPECT_TRUE(hub->IsConnected());
    EXPECT_EQ(server.sockets, 2);
}

// A lost answer must never buy twice: the procedures that spend or grant something are not
// sent again once the server may have seen them; the others keep their retries.
TEST_F(NakamaHubTest, ProceduresThatSpendAreNotRepeatedAfterALostAnswer) {
    // Logs in while the server still answers normally; from then on only procedure calls lose
    // their answers.
    Run(hub->AuthenticateAsync(true));
    server.onRequest = [this](const ScriptedRequest& r) {
        if (r.target.rfind("/v2/rpc/", 0) != 0) return Answer(r);
        ScriptedReply lost;
        lost.drop = true;
        return lost;
    };
    struct Case {
        const char* id;
        int sends;
    };
    // A count of 3 is the first send plus two repeats. A new procedure that spends or grants
    // something belongs with the ones sent once.
    for (const Case& c : {Case{"buy_obstacle", 1}, Case{"find_match", 1}, Case{"claim_idle_coins", 1},
                          Case{"validate_purchase", 1}, Case{"upsert_game_map", 1},
                          Case{"get_player_profile", 3}, Case{"get_config", 3}}) {
        server.requests.clear();
        auto lost = Run(hub->RpcAsync(c.id, ""));
        ASSERT_FALSE(lost) << c.id;
        EXPECT_TRUE(lost.Error().sent) << c.id << ": the answer was lost after the request went";
        EXPECT_EQ(Count(std::string("/v2/rpc/") + c.id), c.sends) << c.id;
    }
}

TEST_F(NakamaHubTest, AConnectWaitingBehindAFailingOneGivesUpWhenALoginTookTheSessionAway) {
    server.refuseUpgradeWith = 503;
    Run(hub->AuthenticateAsync(true));
    // One connect on the way, a second waiting behind it, and an authentication that takes the
    // session away before the first one fails.
    Task<void> connecting = hub->TryConnectAsync(0);
    connecting.Start();
    // Holds without running a frame, because Start carries the connect as far as the socket. The
    // second connect therefore finds it busy and has to wait.
    ASSERT_TRUE(hub->Socket()->IsConnecting());
    Task<void> waiting = hub->TryConnectAsync(0);
    waiting.Start();
    // The hanging login keeps the hub without a session for as long as the first connect needs to
    // fail. A quick login would give the waiting one a session again.
    hangLogin = true;
    Task<bool> login = hub->AuthenticateAsync(false);
    login.Start();
    EXPECT_FALSE(hub->IsAuthenticated());
    // Read before the application runs on, so the connect on its way isn't counted yet and makes
    // up the one extra upgrade below. The waiting connect would make it two.
    const size_t upgrades = server.upgradeTargets.size();
    app.RunUntil([&] { return connecting.IsDone() && waiting.IsDone(); }, 3);
    ASSERT_TRUE(connecting.IsDone());
    ASSERT_TRUE(waiting.IsDone());
    EXPECT_EQ(server.upgradeTargets.size(), upgrades + 1) << "no connect without a session";

    // The login that took the session away connects by itself once it gets through.
    hangLogin = false;
    // Zero makes the server accept upgrades again.
    server.refuseUpgradeWith = 0;
    // The login request already held by the server stays unanswered, so the hub has to give up on
    // it and send another. That is why the limit is so long.
    app.RunUntil([&] { return hub->IsConnected(); }, 60);
    EXPECT_TRUE(hub->IsConnected());
}

TEST_F(NakamaHubTest, ABodyThatIsNotAnObjectIsNoResponse) {
    Run(hub->AuthenticateAsync(true));
    auto signIn = [] {
        return MetaHub::SignIn(
            SignInRequest{ClientStore::GOOGLE_PLAY, std::string("1.0.0"), std::string("en")});
    };
    // All but the last are valid JSON, so parsing alone wouldn't turn them down; the last is
    // nothing but white space.
    for (const char* body : {"null", "42", "\"signed in\"", "true", " \n\t "}) {
        // Starts empty, so if the call throws, the check after it stops the test before an absent
        // result is read.
        std::optional<CallResult<SignInResponse>> response;
        rpcPayload = body;
        EXPECT_NO_THROW(response.emplace(Run(signIn()))) << "body: " << body;
        ASSERT_TRUE(response) << "body: " << body;
        ASSERT_FALSE(*response) << "body: " << body;
        EXPECT_EQ(response->Error().kind, NakamaError::Kind::Protocol) << "body: " << body;
    }
    // This one is an object, so it gets past the check above and fails on its unknown status name,
    // which is logged as an answer that does not fit.
    rpcPayload = R"({"StatusCode":"Bogus"})";
    auto unfit = Run(signIn());
    ASSERT_FALSE(unfit) << "an envelope that does not fit still fails the call";
    EXPECT_EQ(unfit.Error().kind, NakamaError::Kind::Protocol);
    EXPECT_TRUE(logs.Has("sign_in: unreadable answer (sign_in: the answer does not fit: "));
}

TEST_F(NakamaHubTest, ACallRefusedAgainAndAgainLogsInLessAndLessOften) {
    Run(hub->AuthenticateAsync(true));
    server.requests.clear();
    // More refusals than the test can use up, so the call can't succeed until the counter is set
    // to 0.
    rpcUnauthorized = 1 << 30;
    Task<NakamaResult<std::string>> call = hub->RpcAsync("sign_in", "{}");
    call.Start();
    app.RunFor(30);
    // The first repeat is at once (a stale token); later ones wait longer and longer.
    const int logins = Count("/v2/account/authenticate/device");
    // Two logins show that the call keeps trying, and at most eight in 30 s show that the waits
    // grow.
    EXPECT_GE(logins, 2);
    EXPECT_LE(logins, 8);
    // Each repeat needs a login before it, so the calls can exceed the logins only by the very
    // first one.
    EXPECT_LE(Count("/v2/rpc/sign_in"), logins + 1);
    EXPECT_FALSE(call.IsDone());

    // The same call is still pending, and its next repeat has to bring the answer to the original
    // caller.
    rpcUnauthorized = 0;
    app.RunUntil([&] { return call.IsDone(); }, 60);
    ASSERT_TRUE(call.IsDone());
    auto answer = call.Result();
    ASSERT_TRUE(answer) << answer.Error().message;
    EXPECT_EQ(*answer, R"({"StatusCode":0,"Data":{"ConfigVersion":3}})");
}

// The hub destroyed while one of its tasks waits (a scene change, the game closing): the task
// ends cancelled and none of the hub's code after the wait runs: no log line, no new attempt.
TEST_F(NakamaHubTest, AHubDestroyedWhileItsTaskWaitsRunsNothingOfItAfterTheWait) {
    Run(hub->AuthenticateAsync(true));
    app.RunUntil([&] { return hub->IsConnected(); }, 5);
    server.onRequest = [this](const ScriptedRequest& r) {
        if (r.target.rfind("/v2/rpc/", 0) != 0) return Answer(r);
        ScriptedReply silent;
        silent.hang = true;
        return silent;
    };
    // Set after the first login, so the cases begin with a valid session and only later device
    // logins hang.
    hangLogin = true;
    struct Case {
        const char* name;
        // Each start wraps the hub's task in an outer coroutine that the test holds, so
        // IsCancelled below shows that the cancellation also reaches whoever awaits the hub.
        std::function<Task<void>(NakamaHub&)> start;
        const char* lineAfterTheWait;
    };
    for (const Case& c : {
             Case{"a procedure waiting for its answer",
                  [](NakamaHub& h) -> Task<void> {
                      auto call = h.RpcAsync("sign_in", "{}");
                      co_await call;
                  },
                  "RpcAsync: sign_in"},
             Case{"a login waiting for its answer",
                  [](NakamaHub& h) -> Task<void> {
                      Task<bool> login = h.AuthenticateAsync(false);
                      co_await login;
                  },
                  "AuthenticateDeviceAsync failed"},
             Case{"a reconnect waiting out its delay",
                  [](NakamaHub& h) -> Task<void> {
                      // The delay has to outlast the 1 s run below, so that the hub is destroyed
                      // in the middle of the wait.
                      Task<void> connect = h.TryConnectAsync(2000);
                      co_await connect;
                  },
                  ""},
         }) {
        // Each case destroys its hub, so from the second one on a new one is set up here.
        if (!hub) {
            hub = GameObject::Create("NakamaHub")->AddComponent<NakamaHub>();
            app.RunFrames(1);
            hub->Init();
            // A stored token with two hours left is renewed through the refresh endpoint, which
            // still answers while device logins hang.
            Run(hub->AuthenticateAsync(true));
        }
        logs.lines.clear();
        const size_t requests = server.requests.size();
        const size_t upgrades = server.upgradeTargets.size();
        Task<void> waiting = c.start(*hub);
        waiting.Start();
        app.RunFor(1);
        ASSERT_FALSE(waiting.IsDone()) << c.name;
        GameObject::Destroy(&hub->GetGameObject());
        hub = nullptr;
        // Leaves time for timeouts and retry delays to run out, so a continuation that survived
        // the hub would show itself.
        app.RunFor(30);
        EXPECT_TRUE(waiting.IsCancelled()) << c.name;
        // The reconnect case gives an empty text, as it has no log line to look for.
        if (*c.lineAfterTheWait) {
            EXPECT_FALSE(logs.Has(c.lineAfterTheWait)) << c.name;
        }
        // The one request allowed is the one the task itself sent before the hub went.
        EXPECT_LE(server.requests.size(), requests + 1) << c.name << ": no attempt after the hub went";
        EXPECT_EQ(server.upgradeTargets.size(), upgrades) << c.name;
    }
}
