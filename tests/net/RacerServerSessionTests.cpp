// Four runners of the game in one process share a race's session on the relay of a running
// racer-server, as four players' games would: each signs in over HTTP, asks for a match and
// joins the session named after it with its session token. The server is another process on
// real time, so the frames here run on the real clock too, every wait bounded in real seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "server/nakama/SessionToken.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"
#include "tests/server/app/ServerProcess.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

namespace {
const SteadyClock& RealTime() {
    static const SteadyClock clock;
    return clock;
}

class RacerServerSession : public SessionTest {
protected:
    RacerServerSession() : SessionTest(&RealTime()) {}
};

}  // namespace

TEST_F(RacerServerSession, FourSeatedPlayersShareTheRacesSessionAndAForgedTokenIsRefused) {
    TempDir dir;
    ServerProcess server(RACER_SERVER_BINARY, {"--port", "0", "--relay-port", "0", "--data-dir",
                                               dir.Path().string(), "--log-level", "error"});
    ASSERT_NE(server.port, 0);
    ASSERT_NE(server.relayPort, 0);

    // Four players sign in, then each asks for a match: a race seats four players, so all four
    // are seated in the one race that gathers. A race gathers for a few seconds
    // (MatchPhaseStartLength) and gives back the seats of players who never came to its realtime
    // match then; the relay asks about the seat when a player joins, so the runners join now.
    std::vector<std::string> tokens;
    for (int i = 0; i < 4; ++i)
        tokens.push_back(SignedInPlayer(server.port, "device-300" + std::to_string(i) + "-abcdef"));
    std::string matchId;
    for (const std::string& token : tokens) {
        std::string id = JsonField(Rpc(server.port, token, "find_match"), {"Data", "MatchId"});
        ASSERT_FALSE(id.empty());
        if (matchId.empty()) matchId = id;
        EXPECT_EQ(id, matchId) << "one race seats all four";
    }

    sessionName = matchId;
    relayAddress = "127.0.0.1:" + std::to_string(server.relayPort);
    std::map<std::string, std::string> credentials;
    for (size_t i = 0; i < tokens.size(); ++i) credentials["user-" + std::to_string(i + 1)] = tokens[i];
    credentialFor = [&](const std::string& user) { return credentials[user]; };
    for (int i = 0; i < 4; ++i) StartJoining({});
    ASSERT_TRUE(RunUntil([&] { return AllStarted(); }, 10));
    for (const auto& peer : peers) {
        net::StartGameResult result = peer->start.Result();
        ASSERT_TRUE(result.ok) << result.error;
    }
    ASSERT_TRUE(RunUntil([&] { return AllSeePlayers(4); }, 5)) << "every runner sees all four";
    // The relay took each player's user id from the token: four players, four users.
    std::vector<std::string> users;
    for (net::PlayerIndex player : peers[0]->runner->ActivePlayers())
        users.push_back(peers[0]->runner->UserIdOf(player));
    std::sort(users.begin(), users.end());
    EXPECT_EQ(std::unique(users.begin(), users.end()), users.end());
    EXPECT_FALSE(users.front().empty());

    // What one spawns, everyone sees, with the values it was spawned with.
    net::NetworkObject* spawned =
        peers[0]->runner->Spawn(templates.mover, Vec3(0), Quat(1, 0, 0, 0), net::NoPlayer,
                                [](net::NetworkRunner&, net::NetworkObject& object) {
                                    object.GetGameObject().GetComponent<Mover>()->State().Tag = "first-one";
                                });
    ASSERT_TRUE(spawned);
    const net::ObjectId id = spawned->Id();
    EXPECT_TRUE(RunUntil(
        [&] {
            return std::all_of(peers.begin(), peers.end(), [&](auto& p) {
                const Mover* seen = MoverOf(*p, id);
                return seen && seen->spawnedTag == "first-one";
            });
        },
        5))
        << "every runner sees the spawn";

    // A token for a seated player's user id, signed with a key that is not the server's, gets
    // nobody in.
    TokenClaims claims;
    claims.tokenId = "forged";
    claims.userId = peers[1]->runner->UserIdOf(peers[1]->runner->LocalPlayer());
    claims.username = "forger";
    claims.issuedAt = 1767225600;
    claims.expiresAt = 4102444800;  // 2100
    credentials["user-5"] = session_token::Sign(claims, "not-the-servers-key");
    TestPeer& forger = StartJoining({});
    ASSERT_TRUE(RunUntil([&] { return forger.start.IsDone(); }, 5));
    net::StartGameResult refused = forger.start.Result();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, net::ShutdownReason::Denied);
    EXPECT_NE(refused.error.find("session token"), std::string::npos) << refused.error;
    Run(0.3);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(peers[i]->runner->ActivePlayers().size(), 4u) << i;
}
