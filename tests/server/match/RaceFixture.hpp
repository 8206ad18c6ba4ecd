/*
 * Builds the server from its separate parts on a temporary folder and lets tests play whole races
 * against it. A test calls Start, logs racers in over HTTP, joins them to a match by socket, and
 * then alternates between sending reports and moving the virtual clock with Wait or Tick. What the
 * racers received is read from their sockets, while stored state is read directly from the
 * database. Work on the server's own objects goes through server.Run, so that it does not race
 * with the server's thread.
 */
#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/GameModule.hpp"
#include "server/game/match/CourseTime.hpp"
#include "server/game/match/Matchmaker.hpp"
#include "server/game/match/RaceMatch.hpp"
#include "server/nakama/Crypto.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "server/storage/Migrations.hpp"
#include "tests/server/support/RaceWire.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

// The bundled server's pieces on loopback in virtual time, with scripted players that speak
// the race protocol over real sockets.
class RaceFixture : public ::testing::Test {
protected:
    // A scripted client: its session, its socket and the match it joined.
    struct Racer {
        std::string token;
        std::string userId;
        std::string matchId;
        std::unique_ptr<TestSocket> socket;
    };
    using Data = race_wire::Data;

    void SetUp() override {
        Log::SetEcho(false);
        settings.dataDir = dir.Path();
        // Port 0 lets the system pick a free one; Start stores the port actually bound in the port
        // field.
        settings.port = 0;
    }
    void TearDown() override {
        // The clients' sockets close first. Then nakama goes before the matchmaker and the game,
        // whose handlers are registered with it, and the database goes last because the others
        // were built on it. Resetting an empty pointer does nothing, so this also works when Start
        // never ran.
        racers.clear();
        server.Run([&] {
            nakama.reset();
            matchmaker.reset();
            game.reset();
            database.reset();
        });
    }

    // Starts the server; editConfig may change the built-in configuration first.
    void Start(const std::function<void(boost::json::object&)>& editConfig = {}) {
        std::shared_ptr<const GameContent> content = GameContent::Builtin();
        if (editConfig) {
            // The edit works on a freshly parsed copy, and the result is loaded from text again,
            // so a configuration that does not load fails here with its error.
            boost::json::value config = boost::json::parse(GameContent::EmbeddedConfig);
            editConfig(config.as_object());
            auto edited =
                GameContent::FromTexts(boost::json::serialize(config), GameContent::EmbeddedLocalization);
            ASSERT_TRUE(edited) << edited.Error();
            content = *edited;
        }
        config = content;
        server.Run([&] {
            std::string error;
            database = Database::Open(dir.Path() / "racer.db", error);
            ASSERT_TRUE(database) << error;
            ASSERT_TRUE(Migrations::Apply(*database, Migrations::Schema(), error)) << error;
            // The matchmaker needs nakama's match registry, so nakama is built first. Both sets of
            // RPCs are registered before the server starts to listen, so the first client already
            // finds them.
            nakama = std::make_unique<NakamaServer>(server.Io(), server.Clock(), *database, settings);
            game = std::make_unique<GameModule>(*database, server.Clock(), content, "test-store-key");
            game->Register(nakama->Rpcs());
            matchmaker = std::make_unique<Matchmaker>(*database, content, nakama->Matches());
            matchmaker->Register(nakama->Rpcs());
            auto bound = nakama->Start(error);
            ASSERT_TRUE(bound) << error;
            // Set last: a failed assertion above leaves only this lambda, and port then remains 0.
            port = *bound;
        });
    }

    // Logs a device in and signs the player in.
    Racer& Login(const std::string& deviceId) {
        TestHttp http(port);
        HttpResult r = http.AuthenticateDevice(deviceId);
        EXPECT_EQ(r.status, 200) << r.body;
        auto racer = std::make_unique<Racer>();
        racer->token = JsonField(r.body, {"token"});
        // The claims are the middle of the token's three dot-separated parts: "h.c.s" is cut to
        // "c.s" and then to "c".
        std::string claims = racer->token.substr(racer->token.find('.') + 1);
        claims = claims.substr(0, claims.find('.'));
        racer->userId = JsonField(crypto::Base64Decode(claims).value_or(""), {"uid"});
        Call(*racer, "sign_in", R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"0.1.0","Language":"en"})");
        // The vector holds pointers, so a Racer reference handed to a test stays valid when later
        // logins make the vector grow.
        racers.push_back(std::move(racer));
        return *racers.back();
    }
    std::string Call(const Racer& racer, const std::string& id, const std::string& payload = "") {
        TestHttp http(port);
        HttpResult r = http.Rpc(racer.token, id, payload);
        EXPECT_EQ(r.status, 200) << id << ": " << r.body;
        return RpcPayload(r.body);
    }
    // find_match, then the socket and the join; the answer of find_match.
    std::string Enter(Racer& racer) {
        std::string answer = Call(racer, "find_match");
        racer.matchId = JsonField(answer, {"Data", "MatchId"});
        // Without a match id the player was refused: no socket is opened, and the caller can read
        // the status code from the answer. Send, Leave and Received must not be used on such a
        // racer, as they dereference the socket.
        if (racer.matchId.empty()) return answer;
        racer.socket = race_wire::Join(port, racer.token, racer.matchId);
        return answer;
    }
    Racer& Play(const std::string& deviceId) {
        Racer& racer = Login(deviceId);
        Enter(racer);
        return racer;
    }
    void Send(Racer& racer, int op, const std::string& data) {
        race_wire::Send(*racer.socket, racer.matchId, op, data);
    }
    // The reported userId may differ from the sender's, which lets one racer report for a bot.
    void Ready(Racer& racer, const std::string& userId) { Send(racer, 101, race_wire::ReadyReport(userId)); }
    void Finish(Racer& racer, const std::string& userId, int64_t time) {
        Send(racer, 102, race_wire::FinishReport(userId, time));
    }
    void Leave(Racer& racer) { race_wire::Leave(*racer.socket, racer.matchId); }
    // Server time moves on once everything the racers sent has reached the server, in steps
    // short enough for the sockets to answer the server's keep-alive pings on the way.
    void Wait(int64_t millis) {
        constexpr int64_t kStep = 5000;
        // The body runs at least once, so even Wait(0) syncs the sockets. Wait(12000) advances by
        // 5000, 5000 and 2000, with a sync before each step.
        do {
            for (auto& racer : racers)
                if (racer->socket && !racer->socket->Closed()) racer->socket->Sync();
            int64_t step = std::min(millis, kStep);
            server.Advance(step);
            millis -= step;
        } while (millis > 0);
    }
    // One tick, so that messages just sent are handled.
    void Tick() { Wait(1000 / RaceMatch::TickRate); }
    // Every match_data that reached this racer so far, in order.
    std::vector<Data> Received(Racer& racer) { return race_wire::Received(*racer.socket); }
    static std::string Only(const std::vector<Data>& received, int op) {
        return race_wire::Only(received, op);
    }
    static std::vector<int> Ops(const std::vector<Data>& received) { return race_wire::Ops(received); }

    ProfileRecord Profile(const std::string& userId) {
        ProfileRecord profile;
        server.Run([&] {
            GameStore store(*database);
            auto found = store.FindProfile(userId);
            // A missing profile fails the test but leaves only the lambda, so the caller then gets
            // a default record.
            ASSERT_TRUE(found);
            profile = *found;
        });
        return profile;
    }
    std::map<int, int> Obstacles(const std::string& userId) {
        std::map<int, int> owned;
        server.Run([&] { owned = GameStore(*database).Obstacles(userId); });
        return owned;
    }
    size_t Matches() {
        size_t count = 0;
        server.Run([&] { count = nakama->Matches().Count(); });
        return count;
    }
    std::vector<std::string> Bots() const {
        std::vector<std::string> ids;
        for (const auto& id : *config->Config().General->BotUserIds) ids.push_back(id);
        return ids;
    }
    // The configured phase lengths are in seconds, so a length of 10 gives 10000 here. These
    // helpers read config, which is null until Start has run.
    int64_t GatheringMillis() const {
        return int64_t{config->Config().General->MatchPhaseStartLength} * 1000;
    }
    int64_t PreparationMillis() const {
        return int64_t{config->Config().General->MatchPhasePreparationLength} * 1000;
    }
    int64_t GameMillis() const { return int64_t{config->Config().General->MatchPhaseGameLength} * 1000; }
    static int64_t Shortest(const std::string& preparation) { return race_wire::Shortest(preparation); }

    // Declared first and so destroyed last, after the server and the database that use files in
    // it.
    TempDir dir;
    ServerThread server;
    NakamaSettings settings;
    std::shared_ptr<const GameContent> config;
    std::unique_ptr<Database> database;
    std::unique_ptr<NakamaServer> nakama;
    std::unique_ptr<GameModule> game;
    std::unique_ptr<Matchmaker> matchmaker;
    uint16_t port = 0;
    std::vector<std::unique_ptr<Racer>> racers;
};
