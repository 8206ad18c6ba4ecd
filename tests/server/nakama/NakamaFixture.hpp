/*
 * Runs a whole game server inside the test process, on a temporary database and a port the system
 * picks, and gives tests the means to log in and open sockets. SetUp calls Start, which opens and
 * migrates the database, builds the server over it, registers the test match handler and
 * procedures, and stores the bound port that the client helpers use. Server objects are touched
 * inside server.Run, and the code after it relies on that work being finished. A test may call
 * Stop, change settings and call Start again; the database file stays in the same directory.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Log.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/SessionToken.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/Migrations.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

// A match handler for tests: echoes each client message to every member with its sender,
// refuses joins whose metadata says so, and ends (op-code 99) or fails (op-code 98) on request.
class EchoMatch final : public MatchHandler {
public:
    bool Init(MatchDispatcher&, const MatchParams& params, MatchSetup& setup) override {
        // Ten ticks a second, so a test that advances the clock by 100 ms runs one Loop.
        setup.tickRate = 10;
        setup.label = params.count("label") ? params.at("label") : "";
        return !params.count("refuse");
    }
    JoinVerdict JoinAttempt(MatchDispatcher&, const Presence&,
                            const std::map<std::string, std::string>& m) override {
        // The metadata value itself becomes the reason the client reads, such as "race already
        // started".
        if (m.count("refuse")) return {false, m.at("refuse")};
        return {};
    }
    void Join(MatchDispatcher& match, const std::vector<Presence>& presences) override {
        // A greeting to the joiner only, from nobody.
        match.Broadcast(1, "welcome", &presences, nullptr, true);
    }
    void Loop(MatchDispatcher& match, std::vector<MatchMessage>& messages) override {
        for (const auto& m : messages) {
            // Returning here also skips the messages still waiting in this batch.
            if (m.opCode == 99) return match.EndMatch();
            if (m.opCode == 98) throw std::runtime_error("handler fault");
            // The tick suffix shows when a message was handled: "go" in the first tick comes back
            // as "go@0". Empty data stays empty, so a test can check that the data field is left
            // out.
            std::string echo = m.data.empty() ? "" : m.data + "@" + std::to_string(match.Tick());
            match.Broadcast(m.opCode, echo, nullptr, &m.sender, m.reliable);
        }
    }
};

class NakamaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        settings.dataDir = dir.Path();
        settings.port = 0;
        Start();
    }
    void TearDown() override { Stop(); }

    void Start() {
        server.Run([&] {
            std::string error;
            database = Database::Open(dir.Path() / "racer.db", error);
            ASSERT_TRUE(database) << error;
            ASSERT_TRUE(Migrations::Apply(*database, Migrations::Schema(), error)) << error;
            nakama = std::make_unique<NakamaServer>(server.Io(), server.Clock(), *database, settings);
            nakama->Matches().RegisterHandler("echo", [] { return std::make_unique<EchoMatch>(); });
            nakama->Rpcs().Register("echo",
                                    [](const RpcContext&, const std::string& p) { return RpcResult::Ok(p); });
            nakama->Rpcs().Register("whoami", [](const RpcContext& c, const std::string&) {
                return RpcResult::Ok(c.userId + "|" + c.username + "|" + c.sessionId);
            });
            nakama->Rpcs().Register("refuse", [](const RpcContext&, const std::string&) {
                // A socket client sees another code: RealtimeTests expects 7 with this message,
                // not 9.
                return RpcResult::Fail(9, "race is full");
            });
            // The return type is spelled out because a body that only throws gives nothing to
            // deduce it from.
            nakama->Rpcs().Register("explode", [](const RpcContext&, const std::string&) -> RpcResult {
                throw std::runtime_error("boom");
            });
            nakama->Rpcs().Register("create_match", [this](const RpcContext&, const std::string& label) {
                auto id = nakama->Matches().Create("echo", {{"label", label}});
                return id ? RpcResult::Ok(*id) : RpcResult::Fail(13, "no match");
            });
            // Handlers and procedures are registered before the port opens, so the first request
            // already finds them.
            auto bound = nakama->Start(error);
            ASSERT_TRUE(bound) << error;
            port = *bound;
        });
    }
    void Stop() {
        server.Run([&] {
            // The server was built on a reference to the database, so it goes first.
            nakama.reset();
            database.reset();
        });
    }

    struct Login {
        std::string token, refresh, userId;
    };
    // The login reply is read for its tokens only; the user id comes from a second call, whoami,
    // which answers "userId|username|sessionId". Cutting at the first bar turns "u1|racer42|s1"
    // into "u1".
    Login LoginDevice(const std::string& deviceId, const std::string& query = "") {
        TestHttp http(port);
        HttpResult r = http.AuthenticateDevice(deviceId, query);
        EXPECT_EQ(r.status, 200) << r.body;
        Login login{JsonField(r.body, {"token"}), JsonField(r.body, {"refresh_token"}), ""};
        TestHttp probe(port);
        login.userId = RpcPayload(probe.Rpc(login.token, "whoami", "").body);
        login.userId = login.userId.substr(0, login.userId.find('|'));
        return login;
    }
    std::unique_ptr<TestSocket> OpenSocket(const std::string& token) {
        return TestSocket::Open(port, "/ws?lang=en&status=true&token=" + token);
    }

    // Members are destroyed in reverse order, so the directory outlives the database file in it,
    // and the server thread outlives the server that uses its io and clock.
    TempDir dir;
    ServerThread server;
    NakamaSettings settings;
    std::unique_ptr<Database> database;
    std::unique_ptr<NakamaServer> nakama;
    uint16_t port = 0;
};
