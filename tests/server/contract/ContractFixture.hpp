#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/StoreReceipt.hpp"
#include "server/game/match/CourseTime.hpp"
#include "server/game/match/RaceMatch.hpp"
#include "server/nakama/Crypto.hpp"
#include "tests/server/contract/ContractServer.hpp"
#include "tests/server/support/RaceWire.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/server/support/TestClient.hpp"

// What the client relies on from the game server, checked on each server the game runs on: the
// bundled racer-server always, and a real Nakama with the game's module when one is available.
// Players are scripted clients over real loopback sockets; time is the server's virtual time.
class ContractFixture : public ::testing::TestWithParam<ContractServer::Kind> {
protected:
    struct Player {
        std::string deviceId;
        std::string token;
        std::string userId;
        std::string matchId;
        std::unique_ptr<TestSocket> socket;
    };
    using Racer = Player;
    using Data = race_wire::Data;
    struct Balance {
        int64_t coin = 0, gem = 0, xp = 0, level = 0;
    };

    void SetUp() override {
        Log::SetEcho(false);
        std::string why;
        server = ContractServer::Make(GetParam(), &why);
        if (!server) GTEST_SKIP() << why;
        if (HasFailure()) FAIL() << "the server did not start";
        port = server->Port();
    }
    void TearDown() override {
        players.clear();
        server.reset();
    }
    // Stops the server and starts it again on the same data (the bundled one on a new port).
    // A real Nakama keeps its sessions in memory: after a restart its clients log in again with
    // their devices (the client does on the 401), as the same players.
    void Restart() {
        server->Restart();
        port = server->Port();
        if (!OnNakama()) return;
        for (auto& p : players) {
            TestHttp http(port);
            HttpResult r = http.AuthenticateDevice(p->deviceId);
            EXPECT_EQ(r.status, 200) << r.body;
            p->token = JsonField(r.body, {"token"});
        }
    }
    bool OnNakama() const { return GetParam() == ContractServer::Kind::Nakama; }

    static constexpr const char* kSignIn =
        R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"0.1.0","Language":"en"})";

    // Logs the device in and, unless told otherwise, signs the player in.
    Player& Login(const std::string& deviceId, bool signIn = true) {
        TestHttp http(port);
        HttpResult r = http.AuthenticateDevice(deviceId);
        EXPECT_EQ(r.status, 200) << r.body;
        auto player = std::make_unique<Player>();
        player->deviceId = deviceId;
        player->token = JsonField(r.body, {"token"});
        std::string claims = player->token.substr(player->token.find('.') + 1);
        claims = claims.substr(0, claims.find('.'));
        player->userId = JsonField(crypto::Base64Decode(claims).value_or(""), {"uid"});
        if (signIn) Call(*player, "sign_in", kSignIn);
        players.push_back(std::move(player));
        return *players.back();
    }
    // The procedure's answer (the Response envelope's text); fails the test on a transport error.
    std::string Call(const Player& p, const std::string& id, const std::string& payload = "") {
        TestHttp http(port);
        HttpResult r = http.Rpc(p.token, id, payload);
        EXPECT_EQ(r.status, 200) << id << ": " << r.body;
        return RpcPayload(r.body);
    }
    static std::string Status(const std::string& answer) {
        std::string s = JsonField(answer, {"StatusCode"});
        return s.empty() ? "Ok" : s;
    }
    static int64_t Number(const std::string& answer, std::initializer_list<const char*> path) {
        std::string s = JsonField(answer, path);
        return s.empty() ? 0 : std::stoll(s);
    }
    static std::string Receipt(const std::string& userId, const std::string& product,
                               const std::string& transaction) {
        return StoreReceipt{transaction, product, userId, 0}.Sign(ContractServer::StoreKey);
    }
    Balance Profile(const Player& p) {
        std::string answer = Call(p, "get_player_profile");
        EXPECT_EQ(Status(answer), "Ok") << answer;
        return {Number(answer, {"Data", "Coin"}), Number(answer, {"Data", "Gem"}),
                Number(answer, {"Data", "Level", "XP"}), Number(answer, {"Data", "Level", "Level"})};
    }
    std::map<int, int> Obstacles(const Player& p) {
        std::map<int, int> owned;
        boost::json::value v = boost::json::parse(Call(p, "get_profile_map"));
        for (const auto& [key, count] : v.at("Data").at("OwnedObstacles").as_object())
            owned[std::stoi(std::string(key))] = static_cast<int>(count.as_int64());
        return owned;
    }
    // The relays' question: does this user hold a seat in that live race?
    bool Seated(const std::string& matchId, const std::string& userId) {
        std::string answer =
            ServerCall(port, "relay_seat", R"({"MatchId":")" + matchId + R"(","UserId":")" + userId + "\"}");
        return JsonField(answer, {"Data", "Seated"}) == "true";
    }

    // find_match, then the socket and the join; the answer of find_match.
    std::string Enter(Racer& racer) {
        std::string answer = Call(racer, "find_match");
        racer.matchId = JsonField(answer, {"Data", "MatchId"});
        if (racer.matchId.empty()) return answer;
        racer.socket = race_wire::Join(port, racer.token, racer.matchId);
        server->Settle();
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
    void Ready(Racer& racer, const std::string& userId) { Send(racer, 101, race_wire::ReadyReport(userId)); }
    void Finish(Racer& racer, const std::string& userId, int64_t time) {
        Send(racer, 102, race_wire::FinishReport(userId, time));
    }
    void Leave(Racer& racer) {
        race_wire::Leave(*racer.socket, racer.matchId);
        server->Settle();
    }
    // Server time moves on once everything the racers sent has reached the server, in steps
    // short enough for the sockets to answer the server's keep-alive pings on the way.
    void Wait(int64_t millis) {
        constexpr int64_t kStep = 5000;
        do {
            for (auto& p : players)
                if (p->socket && !p->socket->Closed()) p->socket->Sync();
            int64_t step = std::min(millis, kStep);
            server->Advance(step);
            millis -= step;
        } while (millis > 0);
    }
    void WaitSeconds(int64_t seconds) { Wait(seconds * 1000); }
    // One tick, so that messages just sent are handled.
    void Tick() { Wait(1000 / RaceMatch::TickRate); }
    // Every match_data that reached this racer so far, in order.
    std::vector<Data> Received(Racer& racer) { return race_wire::Received(*racer.socket); }
    static std::string Only(const std::vector<Data>& received, int op) {
        return race_wire::Only(received, op);
    }
    static std::vector<int> Ops(const std::vector<Data>& received) { return race_wire::Ops(received); }
    size_t Matches() { return server->Matches(); }

    static const GameConfig& Config() { return GameContent::Builtin()->Config(); }
    static std::vector<std::string> Bots() { return *Config().General->BotUserIds; }
    static int64_t GatheringMillis() { return int64_t{Config().General->MatchPhaseStartLength} * 1000; }
    static int64_t PreparationMillis() {
        return int64_t{Config().General->MatchPhasePreparationLength} * 1000;
    }
    static int64_t GameMillis() { return int64_t{Config().General->MatchPhaseGameLength} * 1000; }
    static int64_t Shortest(const std::string& preparation) { return race_wire::Shortest(preparation); }

    std::unique_ptr<ContractServer> server;
    uint16_t port = 0;
    std::vector<std::unique_ptr<Player>> players;
};

inline std::string ServerName(const ::testing::TestParamInfo<ContractServer::Kind>& info) {
    return info.param == ContractServer::Kind::Bundled ? "RacerServer" : "Nakama";
}

#define RACER_CONTRACT_SUITE(suite)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Servers, suite,                                                                 \
                             ::testing::Values(ContractServer::Kind::Bundled, ContractServer::Kind::Nakama), \
                             ServerName)
