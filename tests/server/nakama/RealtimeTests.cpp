/*
 * Drives the server's WebSocket protocol from real client sockets: the upgrade, pings, procedures,
 * match membership and data, and the ways a socket gets closed. Tests send hand-written JSON
 * envelopes and compare the replies, often as whole strings, so the order of fields counts too.
 * Match data is handled on ticks of a virtual clock, so the usual order is Send, then Sync so that
 * the server has the message, then Advance to run the tick, then Receive. Unread envelopes stay
 * queued, so a test has to consume each one that could be mistaken for a later one.
 */
#include "NakamaFixture.hpp"
#include "server/nakama/Crypto.hpp"

namespace {
class Realtime : public NakamaFixture {
protected:
    // Creates the match through the create_match procedure over HTTP, whose payload is the new
    // match id. The label travels as the procedure's input.
    std::string CreateMatch(const std::string& token, const std::string& label = "") {
        TestHttp http(port);
        return RpcPayload(http.Rpc(token, "create_match", label).body);
    }
    // The extra text is spliced in raw after the match id's closing quote, so it must start with a
    // comma, as in ,"metadata":{...}.
    static std::string Join(const std::string& cid, const std::string& matchId,
                            const std::string& extra = "") {
        return R"({"cid":")" + cid + R"(","match_join":{"match_id":")" + matchId + "\"" + extra + "}}";
    }
    // The envelope carries no cid, so an error it causes comes back without one. The op code is
    // sent as a JSON string and the data as Base64.
    static std::string DataSend(const std::string& matchId, int op, const std::string& data) {
        return R"({"match_data_send":{"match_id":")" + matchId + R"(","op_code":")" + std::to_string(op) +
               R"(","data":")" + crypto::Base64Encode(data) + R"(","reliable":true}})";
    }
    // The decoded value is dereferenced unchecked, so use this only on envelopes whose data is
    // valid Base64; for a message without data, test the field with JsonHas instead.
    static std::string Decoded(const std::string& envelope) {
        return *crypto::Base64Decode(JsonField(envelope, {"match_data", "data"}));
    }
};
}  // namespace

TEST_F(Realtime, UpgradeNeedsAValidToken) {
    // SetUp has already started a server with the default settings. The shorter token life needs a
    // new one, and the login must follow the restart because the port may have changed.
    Stop();
    settings.tokenExpirySeconds = 60;
    Start();
    Login login = LoginDevice("device-0100-abcdef");
    auto viaHeader = TestSocket::Open(port, "/ws?format=json", {{"Authorization", "Bearer " + login.token}});
    ASSERT_TRUE(viaHeader);
    EXPECT_TRUE(viaHeader->Sync());
    // The claims name a real user and expire 60 seconds after the virtual start time, so the
    // signing key is what gets this token refused.
    std::string foreign =
        session_token::Sign(TokenClaims{"t", login.userId, "x", {}, ServerThread::StartMillis / 1000 + 60, 0},
                            "someone-elses-key");
    for (const auto& [what, target] : std::vector<std::pair<const char*, std::string>>{
             {"no token", "/ws"}, {"garbage", "/ws?token=abc"}, {"foreign key", "/ws?token=" + foreign}}) {
        HttpResult refusal;
        EXPECT_FALSE(TestSocket::Open(port, target, {}, &refusal)) << what;
        EXPECT_EQ(refusal.status, 401) << what;
        EXPECT_EQ(refusal.body, "Missing or invalid token\n") << what;
    }
    HttpResult refusal;
    // The token is still good here, so the 400 is about the format and not the login.
    EXPECT_FALSE(TestSocket::Open(port, "/ws?format=xml&token=" + login.token, {}, &refusal));
    EXPECT_EQ(refusal.status, 400);
    // An open socket outlives its token; a new one needs a valid token.
    for (int i = 0; i < 4; ++i) {
        server.AdvanceSeconds(15);
        ASSERT_TRUE(viaHeader->Sync());
    }
    EXPECT_FALSE(OpenSocket(login.token));
}

TEST_F(Realtime, PingAndProceduresOverTheSocket) {
    Login login = LoginDevice("device-0101-abcdef", "username=racer42");
    auto socket = OpenSocket(login.token);
    ASSERT_TRUE(socket);
    socket->Send(R"({"cid":"1","ping":{}})");
    EXPECT_EQ(socket->Receive(), R"({"cid":"1","pong":{}})");
    // A pong from the client gets no reply. If it did, that reply would turn up in place of the
    // first answer in the loop below.
    socket->Send(R"({"pong":{}})");
    struct Case {
        const char* what;
        std::string send, expect;
    };
    // One socket serves all the cases, so an error reply must leave it open. The camelCase case
    // also shows that httpKey is accepted but not sent back.
    for (const Case& c : {
             Case{"echo", R"({"cid":"2","rpc":{"id":"echo","payload":"hello"}})",
                  R"({"cid":"2","rpc":{"id":"echo","payload":"hello"}})"},
             Case{"camelCase names", R"({"cid":"3","rpc":{"id":"echo","payload":"x","httpKey":"k"}})",
                  R"({"cid":"3","rpc":{"id":"echo","payload":"x"}})"},
             Case{"empty payload left out", R"({"cid":"4","rpc":{"id":"echo"}})",
                  R"({"cid":"4","rpc":{"id":"echo"}})"},
             Case{"unknown", R"({"cid":"5","rpc":{"id":"nothing"}})",
                  R"({"cid":"5","error":{"code":6,"message":"RPC function not found"}})"},
             Case{"no id", R"({"cid":"6","rpc":{}})",
                  R"({"cid":"6","error":{"code":3,"message":"RPC ID must be set"}})"},
             Case{"refused", R"({"cid":"7","rpc":{"id":"refuse"}})",
                  R"({"cid":"7","error":{"code":7,"message":"race is full"}})"},
         }) {
        socket->Send(c.send);
        EXPECT_EQ(socket->Receive(), c.expect) << c.what;
    }
    socket->Send(R"({"cid":"8","rpc":{"id":"whoami"}})");
    std::string whoami = JsonField(*socket->Receive(), {"rpc", "payload"});
    // whoami answers "userId|username|sessionId". Splitting at the last bar leaves
    // "userId|racer42" in front and the session id behind.
    EXPECT_EQ(whoami.substr(0, whoami.rfind('|')), login.userId + "|racer42");
    EXPECT_TRUE(crypto::IsUuid(whoami.substr(whoami.rfind('|') + 1))) << "the socket's session id";
}

TEST_F(Realtime, TwoPlayersJoinTalkAndLeave) {
    Login a = LoginDevice("device-0110-abcdef", "username=alpha");
    Login b = LoginDevice("device-0111-abcdef", "username=beta");
    std::string matchId = CreateMatch(a.token, "{\"kind\":\"race\"}");
    ASSERT_NE(matchId.find(".racer"), std::string::npos) << matchId;
    auto sa = OpenSocket(a.token);
    auto sb = OpenSocket(b.token);
    ASSERT_TRUE(sa && sb);

    sa->Send(Join("1", matchId));
    std::string replyA = *sa->ReceiveWith("match");
    EXPECT_EQ(JsonField(replyA, {"cid"}), "1");
    EXPECT_EQ(JsonField(replyA, {"match", "authoritative"}), "true");
    EXPECT_EQ(JsonField(replyA, {"match", "label"}), "{\"kind\":\"race\"}");
    EXPECT_FALSE(JsonHas(replyA, {"match", "presences"})) << "first in: nobody else listed";
    EXPECT_FALSE(JsonHas(replyA, {"match", "size"}));
    std::string sessionA = JsonField(replyA, {"match", "self", "session_id"});
    EXPECT_EQ(JsonField(replyA, {"match", "self", "username"}), "alpha");
    std::string ownJoin = *sa->ReceiveWith("match_presence_event");
    EXPECT_EQ(JsonField(ownJoin, {"match_presence_event", "joins"}).find(sessionA) != std::string::npos, true)
        << "the joiner hears its own join";
    std::string welcome = *sa->ReceiveWith("match_data");
    EXPECT_EQ(Decoded(welcome), "welcome");
    EXPECT_FALSE(JsonHas(welcome, {"match_data", "presence"})) << "sent by nobody";

    // The size counts the members before this join, so the second player reads 1 and finds only
    // the first one listed. For the first player the count was zero and the field was left out.
    sb->Send(Join("1", matchId));
    std::string replyB = *sb->ReceiveWith("match");
    EXPECT_EQ(JsonField(replyB, {"match", "size"}), "1");
    EXPECT_NE(JsonField(replyB, {"match", "presences"}).find(sessionA), std::string::npos);
    std::string sessionB = JsonField(replyB, {"match", "self", "session_id"});
    EXPECT_EQ(Decoded(*sb->ReceiveWith("match_data")), "welcome");
    std::string bJoinSeenByA = *sa->ReceiveWith("match_presence_event");
    EXPECT_NE(bJoinSeenByA.find(sessionB), std::string::npos);

    // Data waits for the next tick and reaches everyone, the sender included, with its presence.
    sb->Send(DataSend(matchId, 7, "go"));
    // Sync makes a round trip, so the server holds the data before the clock moves. Without it the
    // tick could run first and the echo would carry a later number.
    ASSERT_TRUE(sb->Sync());
    server.Advance(100);
    // The greeting for the second player went to that player alone; had the first one received it
    // too, it would be read here instead of "go@0".
    std::string atA = *sa->ReceiveWith("match_data");
    EXPECT_EQ(Decoded(atA), "go@0");
    EXPECT_EQ(JsonField(atA, {"match_data", "op_code"}), "7");
    EXPECT_EQ(JsonField(atA, {"match_data", "presence", "session_id"}), sessionB);
    EXPECT_EQ(JsonField(atA, {"match_data", "reliable"}), "true");
    EXPECT_EQ(Decoded(*sb->ReceiveWith("match_data")), "go@0");
    // The camelCase spelling with a numeric op code must work as well. With no data sent, the
    // handler echoes empty data and the field is missing from the envelope.
    sa->Send(R"({"matchDataSend":{"matchId":")" + matchId + R"(","opCode":8}})");
    ASSERT_TRUE(sa->Sync());
    server.Advance(100);
    std::string noData = *sb->ReceiveWith("match_data");
    EXPECT_FALSE(JsonHas(noData, {"match_data", "data"})) << noData;
    EXPECT_EQ(JsonField(noData, {"match_data", "op_code"}), "8");
    // Takes the sender's own copy off the queue, so that the next match data read on this socket
    // is a later message.
    ASSERT_TRUE(sa->ReceiveWith("match_data"));

    sb->Send(R"({"cid":"2","match_leave":{"match_id":")" + matchId + R"("}})");
    EXPECT_EQ(sb->ReceiveWith("cid"), R"({"cid":"2"})");
    std::string leave = *sa->ReceiveWith("match_presence_event");
    EXPECT_NE(JsonField(leave, {"match_presence_event", "leaves"}).find(sessionB), std::string::npos);
    // A leaver's data is dropped.
    sb->Send(DataSend(matchId, 7, "late"));
    ASSERT_TRUE(sb->Sync());
    server.Advance(100);
    sa->Send(DataSend(matchId, 7, "mine"));
    ASSERT_TRUE(sa->Sync());
    server.Advance(100);
    // The ticks so far were 0 for "go", 1 for op code 8, 2 for the leaver's message and 3 for this
    // one. Had the leaver's data been passed on, "late@2" would have come first.
    EXPECT_EQ(Decoded(*sa->ReceiveWith("match_data")), "mine@3");

    // A dropped socket leaves too.
    sb->Send(Join("3", matchId));
    ASSERT_TRUE(sb->ReceiveWith("match"));
    // The rejoin is consumed here, so the next presence event can only be about the departure.
    ASSERT_TRUE(sa->ReceiveWith("match_presence_event"));
    // Destroying the client ends the connection with no match_leave sent; the server has to work
    // out the departure from the lost socket.
    sb.reset();
    std::string gone = *sa->ReceiveWith("match_presence_event");
    EXPECT_NE(JsonField(gone, {"match_presence_event", "leaves"}).find("beta"), std::string::npos);
}

TEST_F(Realtime, JoinErrorsAndTheEndOfAMatch) {
    Login a = LoginDevice("device-0120-abcdef");
    std::string matchId = CreateMatch(a.token);
    auto socket = OpenSocket(a.token);
    ASSERT_TRUE(socket);
    struct Case {
        const char* what;
        std::string send, expect;
    };
    // Well formed but belonging to no match, so it gets "Match not found", where an id without a
    // dot gets "Invalid match ID".
    std::string unknown = "0f8b6c1e-2a4d-4f7b-9e3c-5d6a7b8c9d0e.racer";
    // Every case gets exactly one reply, and the socket stays open throughout. Leaving a match one
    // is not in counts as success and returns just the cid, while an id with nothing after the dot
    // is looked up like any other.
    for (const Case& c : {
             Case{"not an id", Join("1", "nodot"),
                  R"({"cid":"1","error":{"code":3,"message":"Invalid match ID"}})"},
             Case{"no match", Join("2", unknown),
                  R"({"cid":"2","error":{"code":4,"message":"Match not found"}})"},
             Case{"relayed id", Join("3", "0f8b6c1e-2a4d-4f7b-9e3c-5d6a7b8c9d0e."),
                  R"({"cid":"3","error":{"code":4,"message":"Match not found"}})"},
             Case{"nothing named", R"({"cid":"4","match_join":{}})",
                  R"({"cid":"4","error":{"code":3,"message":"No match ID or token found"}})"},
             Case{"refused", Join("5", matchId, R"(,"metadata":{"refuse":"race already started"})"),
                  R"({"cid":"5","error":{"code":5,"message":"race already started"}})"},
             Case{"leave bad id", R"({"cid":"6","match_leave":{"match_id":"x"}})",
                  R"({"cid":"6","error":{"code":3,"message":"Invalid match ID"}})"},
             Case{"leave a match one is not in",
                  R"({"cid":"7","match_leave":{"match_id":")" + unknown + "\"}}", R"({"cid":"7"})"},
             Case{"data to a bad id", DataSend("x", 1, ""),
                  R"({"error":{"code":3,"message":"Invalid match ID"}})"},
         }) {
        socket->Send(c.send);
        EXPECT_EQ(socket->Receive(), c.expect) << c.what;
    }
    socket->Send(Join("8", matchId));
    ASSERT_TRUE(socket->ReceiveWith("match"));
    // Joining twice is not an error. The size is now 1 where a first join has none, because the
    // player was already a member when the second request came.
    socket->Send(Join("9", matchId));
    std::string again = *socket->ReceiveWith("match");
    EXPECT_EQ(JsonField(again, {"match", "size"}), "1") << "a repeated join lists the joiner";

    // The handler ends the match: nobody is told, the id is gone.
    socket->Send(DataSend(matchId, 99, ""));
    ASSERT_TRUE(socket->Sync());
    server.Advance(100);
    bool exists = true;
    // The registry belongs to the server thread, so the lookup runs there and hands its result
    // back through the captured variable.
    server.Run([&] { exists = nakama->Matches().Exists(matchId); });
    EXPECT_FALSE(exists);
    socket->Send(Join("10", matchId));
    // Code 4 is the same "not found" answer an id that never existed gets.
    EXPECT_EQ(JsonField(*socket->ReceiveWith("error"), {"error", "code"}), "4");
}

TEST_F(Realtime, AFailingHandlerDisconnectsItsMembers) {
    Login a = LoginDevice("device-0130-abcdef");
    Login b = LoginDevice("device-0131-abcdef");
    std::string matchId = CreateMatch(a.token);
    auto sa = OpenSocket(a.token);
    auto sb = OpenSocket(b.token);
    sa->Send(Join("1", matchId));
    sb->Send(Join("1", matchId));
    // Both joins must be confirmed before the fault, or the second player might not yet be a
    // member when the match goes down.
    ASSERT_TRUE(sa->ReceiveWith("match") && sb->ReceiveWith("match"));
    // Op code 98 makes the handler throw from its Loop on the next tick.
    sa->Send(DataSend(matchId, 98, ""));
    ASSERT_TRUE(sa->Sync());
    server.Advance(100);
    // Join events and the greeting may still be queued, in numbers that differ between the two
    // sockets. Reading until nothing comes back reaches the close, after which the reason can be
    // checked.
    while (sa->Receive()) {
    }
    while (sb->Receive()) {
    }
    EXPECT_EQ(sa->CloseReason(), "server-side session disconnect");
    EXPECT_EQ(sb->CloseReason(), "server-side session disconnect");
    // The server itself carries on.
    auto sc = OpenSocket(a.token);
    ASSERT_TRUE(sc);
    EXPECT_TRUE(sc->Sync());
}

// Input that cannot be parsed as an envelope closes the socket without a reply. An envelope that
// parses but holds no message the server takes from clients gets an error first and is closed
// after it. Each case therefore needs a socket of its own.
TEST_F(Realtime, MalformedEnvelopesCloseTheSocket) {
    Login a = LoginDevice("device-0140-abcdef");
    struct Case {
        const char* what;
        std::string send;
        std::string errorFirst;  // the error envelope that comes before the close, if any
        int closeCode;
    };
    // The JSON is valid and the procedure exists, so the size alone causes the close. Code 1009 is
    // WebSocket's "message too big".
    std::string tooBig = R"({"cid":"1","rpc":{"id":"echo","payload":")" + std::string(5000, 'a') + "\"}}";
    for (const Case& c : {
             Case{"not JSON", "{nope", "", 1000},
             Case{"not an object", "[1,2]", "", 1000},
             Case{"unknown member", R"({"cid":"1","teleport":{}})", "", 1000},
             Case{"unknown field", R"({"cid":"1","ping":{"extra":1}})", "", 1000},
             Case{"two members", R"({"cid":"1","ping":{},"pong":{}})", "", 1000},
             Case{"wrong type", R"({"cid":"1","rpc":{"id":5}})", "", 1000},
             Case{"numeric cid", R"({"cid":1,"ping":{}})", "", 1000},
             Case{"bad base64", R"({"match_data_send":{"match_id":"a.b","op_code":"1","data":"***"}})", "",
                  1000},
             Case{"bad op code", R"({"match_data_send":{"match_id":"a.b","op_code":"x"}})", "", 1000},
             Case{"no message", R"({"cid":"6"})",
                  R"({"cid":"6","error":{"code":2,"message":"Missing message."}})", 1000},
             Case{"server-only message", R"({"cid":"7","match_data":{}})",
                  R"({"cid":"7","error":{"code":1,"message":"Unrecognized message."}})", 1000},
             Case{"larger than the limit", tooBig, "", 1009},
         }) {
        auto socket = OpenSocket(a.token);
        ASSERT_TRUE(socket) << c.what;
        socket->Send(c.send);
        if (!c.errorFirst.empty()) {
            EXPECT_EQ(socket->Receive(), c.errorFirst) << c.what;
        }
        // No value means the connection has ended; the close code is read only after that.
        EXPECT_EQ(socket->Receive(), std::nullopt) << c.what;
        EXPECT_EQ(socket->CloseCode(), c.closeCode) << c.what;
        // The reason is compared only for envelopes closed without a reply; the error cases and
        // the oversized one are checked by their close code.
        if (c.closeCode == 1000 && c.errorFirst.empty()) {
            EXPECT_EQ(socket->CloseReason(), "received malformed payload") << c.what;
        }
    }
    auto binary = OpenSocket(a.token);
    // The frame type is what gets refused, as the close reason says, so the bytes themselves do
    // not matter.
    binary->SendBinary("\x01\x02");
    EXPECT_EQ(binary->Receive(), std::nullopt);
    EXPECT_EQ(binary->CloseReason(), "received unexpected WebSocket message type");
}

TEST_F(Realtime, PingsKeepAnsweringPeersAndDropSilentOnes) {
    Login a = LoginDevice("device-0150-abcdef");
    auto answering = OpenSocket(a.token);
    auto silent = OpenSocket(a.token);
    // A round trip on both sockets shows that they are in service before virtual time starts to
    // move.
    ASSERT_TRUE(answering && silent && answering->Sync() && silent->Sync());
    // One ping arrives per 15-second step, so the count equals the period: 1 after 15 seconds, 4
    // after 60. A single jump of a minute would give the answering peer no chance to reply within
    // the 25 seconds.
    for (int period = 1; period <= 4; ++period) {
        server.AdvanceSeconds(15);
        // Reading lets the client answer the server's ping frame; the round trip proves it arrived.
        ASSERT_TRUE(answering->Sync()) << "period " << period;
        EXPECT_EQ(answering->PingsReceived(), period);
    }
    // The silent peer read nothing for a minute: it was dropped after 25 seconds.
    EXPECT_FALSE(silent->Sync());
    size_t sockets = 0;
    // The count confirms that the server has let go of the silent socket and kept the answering
    // one.
    server.Run([&] { sockets = nakama->OpenSockets(); });
    EXPECT_EQ(sockets, 1u);
}
