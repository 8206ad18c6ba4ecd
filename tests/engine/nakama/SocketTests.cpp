/*
 * Runs a NakamaSocket against a ScriptedServer on loopback and checks connecting, event delivery,
 * the pairing of replies with requests, keep-alive, the limits on what a server may send, and
 * teardown. The fixture's handlers write each event as a short string into one list, which the
 * tests compare whole, so an extra or misplaced event fails them. Time and I/O move only while a
 * test drives the Application through RunTask, RunFrames, RunUntil or RunFor. Handlers run in a
 * frame's dispatch, so a test runs frames before it looks at the list.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "NakamaTestSupport.hpp"
#include "ScriptedServer.hpp"
#include "base/Address.hpp"
#include "engine/nakama/NakamaClient.hpp"
#include "engine/nakama/NakamaSocket.hpp"

namespace json = boost::json;

namespace {
// Member order matters here: the client's settings ask the server for its port, and the socket is
// built on the client. Destruction runs the other way, so the socket goes first.
class SocketTest : public ::testing::Test {
protected:
    SocketTest() {
        socket.onConnected = [this] { events.push_back("connected"); };
        socket.onClosed = [this](const std::string&) { events.push_back("closed"); };
        socket.onError = [this](const NakamaError& e) {
            events.push_back("error " + std::to_string(e.code));
        };
        socket.onMatchState = [this](const MatchState& s) {
            events.push_back("state " + s.matchId + " " + std::to_string(s.opCode) + " " + s.data);
        };
        socket.onMatchPresence = [this](const MatchPresenceEvent& e) {
            events.push_back("presence " + e.matchId + " +" + std::to_string(e.joins.size()) + " -" +
                             std::to_string(e.leaves.size()));
        };
    }
    ClientSettings Settings() {
        ClientSettings s;
        s.scheme = "http";
        s.host = "127.0.0.1";
        s.port = server.Port();
        return s;
    }
    // The expiry is taken from Session::Now, so the token has two hours left whenever the test
    // runs.
    Session MakeSession() {
        return *Session::Restore(
            MakeToken(R"({"uid":"u1","usn":"racer42","exp":)" + std::to_string(Session::Now() + 7200) + "}"),
            "");
    }
    // The two frames after the connect let the connected event reach its handler. A failed
    // assertion here leaves only this helper, not the test that called it.
    void Connect() {
        auto status = RunTask(app, socket.Connect(MakeSession()));
        ASSERT_TRUE(status) << status.Error().message;
        app.RunFrames(2);
    }
    // The reply the server gives for a request envelope, keyed by its member.
    static std::string Reply(const std::string& request, const std::string& member, const std::string& body) {
        // For a request with cid "7", member pong and body {} this gives {"cid":"7","pong":{}}. A
        // request without a cid makes at() throw, so it serves only messages that expect a reply.
        json::object o = json::parse(request).as_object();
        return R"({"cid":")" + std::string(o.at("cid").as_string()) + R"(",")" + member + "\":" + body + "}";
    }

    LogCapture logs;
    Application app{PlatformServices{}};
    ScriptedServer server;
    NakamaClient client{Settings()};
    NakamaSocket socket{client};
    std::vector<std::string> events;
};
}  // namespace

TEST_F(SocketTest, DeliversEventsOnlyWhenDispatchedAndInArrivalOrder) {
    Connect();
    ASSERT_EQ(events, std::vector<std::string>{"connected"});
    ASSERT_EQ(server.upgradeTargets.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix check; the token that
    // follows is not compared.
    EXPECT_EQ(server.upgradeTargets[0].rfind("/ws?lang=en&status=true&token=", 0), 0u)
        << server.upgradeTargets[0];
    events.clear();

    // The op code travels as a string and the data as base64; the handler gets the number 3 and
    // the decoded text. The last message below has no data at all and must arrive with an empty
    // string, hence the trailing space in the expected "state m1 4 ".
    server.Push(R"({"match_data":{"match_id":"m1","op_code":"3","data":"eyJ4IjoxfQ==","reliable":true}})");
    server.Push(
        R"({"match_presence_event":{"match_id":"m1","joins":[{"user_id":"u2","session_id":"s2","username":"b"}]}})");
    // The fixture sets no handler for status presences, so this message must pass without an event
    // and without disturbing the order of those around it.
    server.Push(
        R"({"status_presence_event":{"joins":[{"user_id":"u1","session_id":"s1","username":"racer42","status":""}]}})");
    server.Push(
        R"({"match_data":{"match_id":"m1","presence":{"user_id":"u2","session_id":"s2"},"op_code":"4"}})");
    // Arrivals are queued while the I/O runs, outside any frame.
    for (int i = 0; i < 2000; ++i) app.IoContext().poll();
    EXPECT_TRUE(events.empty()) << "handlers ran outside the frame's dispatch";
    app.RunFrames(3);
    EXPECT_EQ(events, (std::vector<std::string>{"state m1 3 {\"x\":1}", "presence m1 +1 -0", "state m1 4 "}));
}

TEST_F(SocketTest, MatchesRepliesToRequestsByCid) {
    std::vector<std::string> held;
    // Answers according to the member the request carries. The join of "missing" returns its error
    // at once and is never held back, so it does not upset the count of held replies.
    server.onMessage = [&](const std::string& text) -> std::vector<std::string> {
        json::object o = json::parse(text).as_object();
        if (o.contains("match_join")) {
            std::string id(o.at("match_join").as_object().at("match_id").as_string());
            if (id == "missing") return {Reply(text, "error", R"({"code":4,"message":"Match not found"})")};
            std::string reply = Reply(
                text, "match",
                R"({"match_id":")" + id +
                    R"(","authoritative":true,"label":"","size":1,"presences":[{"user_id":"u9","session_id":"s9","username":"z"}],"self":{"user_id":"u1","session_id":"s1","username":"racer42"}})");
            // The first join is answered after the second, so only the cid can pair them.
            held.push_back(reply);
            // The first join gets no answer yet; the second releases both, its own first.
            if (held.size() < 2) return {};
            return {held[1], held[0]};
        }
        // A leave is acknowledged by its cid alone, with no further member, and the client has to
        // take that as success.
        if (o.contains("match_leave")) return {R"({"cid":")" + std::string(o.at("cid").as_string()) + "\"}"};
        return {};
    };
    Connect();
    Task<NakamaResult<NakamaMatch>> first = socket.JoinMatch("m1");
    Task<NakamaResult<NakamaMatch>> second = socket.JoinMatch("m2");
    // Both joins are started before the loop runs again, so both are waiting when the replies come
    // back in reverse.
    first.Start();
    second.Start();
    app.RunUntil([&] { return first.IsDone() && second.IsDone(); }, 10);
    ASSERT_TRUE(first.IsDone() && second.IsDone());
    auto a = first.Result();
    auto b = second.Result();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.Value().matchId, "m1");
    EXPECT_EQ(b.Value().matchId, "m2");
    EXPECT_TRUE(a.Value().authoritative);
    ASSERT_EQ(a.Value().presences.size(), 1u);
    EXPECT_EQ(a.Value().presences[0].sessionId, "s9");
    EXPECT_EQ(a.Value().self.username, "racer42");

    auto missing = RunTask(app, socket.JoinMatch("missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error().code, 4);
    EXPECT_EQ(missing.Error().message, "Match not found");
    EXPECT_TRUE(RunTask(app, socket.LeaveMatch("m1")));
}

TEST_F(SocketTest, SendsMatchDataWithoutACid) {
    Connect();
    // No onMessage is set, so the server answers nothing: the task succeeds once the message is
    // sent, without waiting for a reply.
    EXPECT_TRUE(RunTask(app, socket.SendMatchState("m1", 101, R"({"ready":true})")));
    // Sending can finish before the server has read the message, so wait for its arrival.
    app.RunUntil([&] { return !server.received.empty(); }, 2);
    ASSERT_EQ(server.received.size(), 1u);
    // Comparing parsed JSON ignores member order but still fails on an extra member such as a cid.
    EXPECT_EQ(json::parse(server.received[0]),
              json::parse(
                  R"({"match_data_send":{"match_id":"m1","op_code":"101","data":"eyJyZWFkeSI6dHJ1ZX0="}})"));
}

TEST_F(SocketTest, ARefusedUpgradeReportsItsStatus) {
    server.refuseUpgradeWith = 401;
    auto status = RunTask(app, socket.Connect(MakeSession()));
    ASSERT_FALSE(status);
    // The HTTP status of the refusal is kept in its own field as well as in the message text.
    EXPECT_EQ(status.Error().status, 401);
    EXPECT_NE(status.Error().message.find("401"), std::string::npos) << status.Error().message;
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_FALSE(socket.IsConnecting());
}

TEST_F(SocketTest, AnswersServerPingsAndKeepsAnAnsweringConnectionAlive) {
    // Answers the client's keep-alive, which is a text message with a ping member. The ping the
    // server sends below is a WebSocket control frame; its answer is counted in pongs and not in
    // received.
    server.onMessage = [](const std::string& text) -> std::vector<std::string> {
        if (json::parse(text).as_object().contains("ping")) return {Reply(text, "pong", "{}")};
        return {};
    };
    Connect();
    server.SendPing();
    app.RunUntil([&] { return server.pongs > 0; }, 2);
    EXPECT_EQ(server.pongs, 1);
    // 95 seconds cover the pings at 30, 60 and 90, hence three messages.
    app.RunFor(95);
    EXPECT_EQ(server.received.size(), 3u) << "one keep-alive ping every 30 seconds";
    EXPECT_TRUE(socket.IsConnected());
}

TEST_F(SocketTest, DropsAConnectionWhoseKeepAliveGoesUnanswered) {
    Connect();
    events.clear();
    // With no onMessage set, the ping sent at 30 seconds stays unanswered. One second later the
    // connection must still be up, since the server gets time to reply.
    app.RunFor(31);
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_TRUE(json::parse(server.received[0]).as_object().contains("ping"));
    EXPECT_TRUE(socket.IsConnected());
    // At 61 seconds in all, the next ping would have been due at 60, and the missing answer has
    // ended the connection.
    app.RunFor(30);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
}

TEST_F(SocketTest, AnOversizedMessageClosesTheConnection) {
    Connect();
    events.clear();
    // The message is well formed apart from its size, about 300 kB, so only the size limit can end
    // the connection. The oversized state must not reach the handler either: closed is the sole
    // event expected.
    server.Push(R"({"match_data":{"match_id":"m1","data":")" + std::string(300000, 'A') + "\"}}");
    app.RunUntil([&] { return !socket.IsConnected(); }, 5);
    // RunUntil may stop as soon as the socket is down; these frames deliver the closed event.
    app.RunFrames(2);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
}

TEST_F(SocketTest, ADroppedConnectionFailsWhatWaitsOnIt) {
    Connect();
    events.clear();
    Task<NakamaResult<NakamaMatch>> join = socket.JoinMatch("m1");
    join.Start();
    // Wait until the server holds the join, so that the drop hits a request already sent and not
    // one still queued.
    app.RunUntil([&] { return !server.received.empty(); }, 2);
    server.DropSockets();
    app.RunUntil([&] { return join.IsDone(); }, 5);
    ASSERT_TRUE(join.IsDone());
    auto result = join.Result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.Error().kind, NakamaError::Kind::Closed);
    app.RunFrames(2);
    // The loss is reported once, as closed; the failed join adds no error event.
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
    EXPECT_FALSE(RunTask(app, socket.SendMatchState("m1", 102, "x"))) << "nothing is sent on a closed socket";
    // The same socket connects again.
    Connect();
    EXPECT_TRUE(socket.IsConnected());
}

// A server that sends without pause must neither stall the game's frames nor fill its memory:
// each frame hands the game a bounded number of events, and a server that sends more between two
// frames than the queue takes is cut off.
TEST_F(SocketTest, AServerFloodingTheSocketIsCutOffWhileFramesGoOn) {
    Connect();
    events.clear();
    int delivered = 0;
    // Replaces the fixture's handler, so the states are only counted and events holds nothing but
    // the close.
    socket.onMatchState = [&](const MatchState&) { ++delivered; };
    constexpr int flood = 200000;
    server.Flood(R"({"match_data":{"match_id":"m1","op_code":"3","data":"eyJ4IjoxfQ=="}})", flood);
    int mostInAFrame = 0;
    // The 600 frames are an upper bound; the loop ends as soon as the client has cut the
    // connection.
    for (int frame = 0; frame < 600 && socket.IsConnected(); ++frame) {
        int before = delivered;
        app.RunFrame();
        // The difference over one frame is what that frame handed out; the largest must not exceed
        // the queue's limit.
        mostInAFrame = std::max(mostInAFrame, delivered - before);
    }
    app.RunFrames(2);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_LE(mostInAFrame, static_cast<int>(SocketSettings{}.maxQueuedEvents));
    EXPECT_LT(server.flooded, flood) << "the client stopped reading the flood";
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
    EXPECT_TRUE(logs.Has("NakamaSocket: the server sent more than 256 messages"));
}

// "racer --server http://[::1]:7350": a bracketed IPv6 loopback URL reaches the server over
// plain http and ws, with the address bracketed in the Host header.
TEST(SocketOverIpv6, ReachesALoopbackServerGivenAsABracketedUrl) {
    LogCapture logs;
    Application app{PlatformServices{}};
    std::unique_ptr<ScriptedServer> server;
    // The server's constructor throws when it cannot listen on ::1, as on a machine without IPv6.
    // That skips the test instead of failing it.
    try {
        server = std::make_unique<ScriptedServer>("::1");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    server->onRequest = [](const ScriptedRequest&) { return ScriptedReply{200, R"({"payload":"ok"})"}; };
    std::string port = std::to_string(server->Port());
    auto url = Address::ParseUrl("http://[::1]:" + port);
    ASSERT_TRUE(url);
    ClientSettings settings;
    settings.scheme = url->scheme;
    settings.host = url->host;
    settings.port = url->port;
    NakamaClient client(settings);
    // The socket address takes ws from http and keeps the brackets, without which the port could
    // not be told from the address.
    EXPECT_EQ(client.SocketTarget(), "ws://[::1]:" + port);
    auto session = std::make_shared<Session>(*Session::Restore(
        MakeToken(R"({"uid":"u1","usn":"racer42","exp":)" + std::to_string(Session::Now() + 7200) + "}"),
        ""));
    auto answer = RunTask(app, client.Rpc(session, "get_config", ""));
    ASSERT_TRUE(answer) << answer.Error().message;
    // The server wraps the result in a payload member, and Rpc returns only what is inside.
    EXPECT_EQ(answer.Value(), "ok");
    ASSERT_EQ(server->requests.size(), 1u);
    EXPECT_EQ(server->requests[0].headers.at("host"), "[::1]:" + port);

    NakamaSocket socket(client);
    auto connected = RunTask(app, socket.Connect(*session));
    ASSERT_TRUE(connected) << connected.Error().message;
    EXPECT_TRUE(socket.IsConnected());
}

// The socket goes (its hub was destroyed) with a call on the way: the call ends cancelled and
// nothing of the socket runs or is touched again (AddressSanitizer would see it), nor leaks.
TEST_F(SocketTest, ASocketDestroyedWithACallOnTheWayCancelsTheCall) {
    // The server stays silent, so a join can only end through the destruction of its socket.
    server.onMessage = [](const std::string&) { return std::vector<std::string>{}; };
    for (const std::string name : {"connecting", "joining a match", "sending match data"}) {
        auto own = std::make_unique<NakamaSocket>(client);
        // The handlers write here by reference, so an event that fires after the socket is gone
        // would show up.
        std::vector<std::string> heard;
        own->onConnected = [&] { heard.push_back("connected"); };
        own->onClosed = [&](const std::string&) { heard.push_back("closed"); };
        Task<NakamaStatus> connect;
        Task<NakamaResult<NakamaMatch>> join;
        Task<NakamaStatus> send;
        if (name == "connecting") {
            connect = own->Connect(MakeSession());
            // The loop does not run between this start and the reset below, so the connect is
            // still under way when the socket goes.
            connect.Start();
        } else {
            auto status = RunTask(app, own->Connect(MakeSession()));
            ASSERT_TRUE(status) << name;
            app.RunFrames(2);
            // Forget the connected event of the setup; from here on anything heard is an error.
            heard.clear();
            if (name == "joining a match") {
                join = own->JoinMatch("m1");
                join.Start();
                // The server is shared by the three rounds, so the join is recognised by a growing
                // count and not by a list that is no longer empty.
                const size_t before = server.received.size();
                app.RunUntil([&] { return server.received.size() > before; }, 2);
            } else {
                send = own->SendMatchState("m1", 101, "x");
                send.Start();
            }
        }
        own.reset();
        // Completions still pending in the loop get their chance to run now, after the socket has
        // been destroyed.
        app.RunFor(3);
        EXPECT_TRUE(connect.IsCancelled() || join.IsCancelled() || send.IsCancelled()) << name;
        EXPECT_TRUE(heard.empty()) << name;
    }
}
