#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Base64.hpp"
#include "base/Files.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "tests/server/app/ServerProcess.hpp"
#include "tests/server/relay/TestPeer.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

namespace {
// racer-server in a child process, from this build.
class Server : public ServerProcess {
public:
    explicit Server(std::vector<std::string> args) : ServerProcess(RACER_SERVER_BINARY, std::move(args)) {}
};

// racer in a child process: what it printed and how it exited.
struct ClientRun {
    // Stays -1 when the program could not be started, and is -1 too when a signal ended it, so it
    // never looks like a normal exit.
    int exit = -1;
    std::string output;
};

// Reads the output to its end before it waits for the process. The other way round, a client that
// filled the pipe would block on writing while this side blocked on its exit.
ClientRun RunClient(std::vector<std::string> args) {
    ClientRun run;
    pid_t pid = -1;
    FILE* in = SpawnProgram(RACER_CLIENT_BINARY, std::move(args), pid);
    const bool spawned = pid > 0;
    // A longer line arrives in several pieces, which are joined again by appending.
    char chunk[512];
    while (in && std::fgets(chunk, sizeof chunk, in)) run.output += chunk;
    if (in) std::fclose(in);
    if (!spawned) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// racer-server on a new data folder, for the tests that kill and restart it.
std::vector<std::string> ServerArgs(const TempDir& dir) {
    // The same arguments serve each start in a test, so a restarted server finds the old folder
    // but may get another port.
    return {"--port", "0", "--data-dir", dir.Path().string(), "--log-level", "error"};
}
}  // namespace

TEST(RacerServer, AKilledServerKeepsEverythingItAnswered) {
    // Declared before the servers and so destroyed after them, which keeps the folder in place
    // while a server may still use it.
    TempDir dir;
    const std::vector<std::string> args = ServerArgs(dir);
    std::string token;
    {
        // The inner scope ends this server before the next one starts, since two cannot share a
        // folder.
        Server server(args);
        ASSERT_NE(server.port, 0);
        token = SignedInPlayer(server.port, "device-2000-abcdef");
        ASSERT_EQ(
            JsonField(Rpc(server.port, token, "buy_obstacle", R"({"ObstacleId":1001})"), {"StatusCode"}),
            "Ok");
        server.Kill();
    }
    Server again(args);
    ASSERT_NE(again.port, 0);
    // The session and its keys survived, and so did the purchase answered before the kill.
    std::string owned = Rpc(again.port, token, "get_profile_map");
    // The count and the gems below are totals after the purchase, so losing either half of it
    // would show.
    EXPECT_EQ(JsonField(owned, {"Data", "OwnedObstacles", "1001"}), "3") << owned;
    EXPECT_EQ(JsonField(Rpc(again.port, token, "get_player_profile"), {"Data", "Gem"}), "49");
}

TEST(RacerServer, AKilledServerGivesBackThePriceOfARaceThatNeverStarted) {
    TempDir dir;
    const std::vector<std::string> args = ServerArgs(dir);
    std::string token;
    {
        Server server(args);
        ASSERT_NE(server.port, 0);
        token = SignedInPlayer(server.port, "device-2001-abcdef");
        ASSERT_EQ(JsonField(Rpc(server.port, token, "find_match"), {"StatusCode"}), "Ok");
        // The race costs 50 of the 500 coins, taken as soon as the match is found.
        ASSERT_EQ(JsonField(Rpc(server.port, token, "get_player_profile"), {"Data", "Coin"}), "450");
        // Killed while the race still gathers players: it never starts.
        server.Kill();
    }
    Server again(args);
    ASSERT_NE(again.port, 0);
    EXPECT_EQ(JsonField(Rpc(again.port, token, "get_player_profile"), {"Data", "Coin"}), "500");
    // The second kill comes after the refund. If the refund were not recorded along with the
    // coins, the third start would pay again and show 550.
    again.Kill();
    Server third(args);
    ASSERT_NE(third.port, 0);
    EXPECT_EQ(JsonField(Rpc(third.port, token, "get_player_profile"), {"Data", "Coin"}), "500")
        << "given back once";
}

TEST(RacerServer, ASecondServerOnTheSameFolderIsRefused) {
    TempDir dir;
    const std::vector<std::string> args = ServerArgs(dir);
    Server first(args);
    ASSERT_NE(first.port, 0);
    Server second(args);
    // The second server never reports a port and exits with 1, while the first must go on
    // answering.
    EXPECT_EQ(second.port, 0);
    EXPECT_EQ(second.Wait(), 1);
    TestHttp http(first.port);
    EXPECT_EQ(http.AuthenticateDevice("device-2002-abcdef").status, 200) << "the first one runs on";
}

TEST(RacerServer, RefusesBadCommandLinesAndPublicDefaults) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // Exit code 2 stands for arguments that cannot be understood: a port that is no number or too
    // large, an unknown option, a missing value, an unknown log level. The last case is well
    // formed but asks to listen on all interfaces without giving any key, and exits with 1.
    for (const Case& c : {Case{{"--port", "seventy"}, 2}, Case{{"--relay-port", "70000"}, 2},
                          Case{{"--bogus", "1"}, 2}, Case{{"--port"}, 2}, Case{{"--log-level", "loud"}, 2},
                          Case{{"--host", "0.0.0.0", "--port", "0", "--data-dir", dir.Path().string()}, 1}}) {
        Server server(c.args);
        EXPECT_EQ(server.port, 0);
        EXPECT_EQ(server.Wait(), c.exit) << c.args[0];
    }
}

TEST(RacerServer, TheStockClientSignsInToAStockServerAndAWrongKeyIsReported) {
    // No key options and no key variables: both sides take their defaults.
    unsetenv("RACER_SERVER_KEY");
    unsetenv("RACER_STORE_KEY");
    TempDir dir;
    Server server({"--port", "0", "--data-dir", (dir.Path() / "server").string(), "--log-level", "error"});
    ASSERT_NE(server.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
    auto client = [&](const std::string& folder, std::vector<std::string> more) {
        std::vector<std::string> args{"--headless",         "--autoplay",
                                      "--autoplay-to",      "race",
                                      "--autoplay-seconds", "120",
                                      "--server",           url,
                                      "--data-dir",         (dir.Path() / folder).string()};
        args.insert(args.end(), more.begin(), more.end());
        return RunClient(args);
    };
    const ClientRun stock = client("stock", {});
    EXPECT_EQ(stock.exit, 0) << stock.output;
    EXPECT_NE(stock.output.find("autoplay: main menu reached"), std::string::npos) << stock.output;
    EXPECT_NE(stock.output.find("autoplay: race scene loaded"), std::string::npos)
        << "the race session joins the server's relay on the HTTP port's number: " << stock.output;

    const ClientRun wrong = client("wrong-key", {"--server-key", "not-the-servers-key"});
    EXPECT_EQ(wrong.exit, 4) << wrong.output;
    EXPECT_NE(wrong.output.find("server key"), std::string::npos) << wrong.output;
}

// The done test of the level editor: the stock client on a level-3 profile goes into the editor,
// buys, places five obstacles, saves and comes back to the main menu, and the server keeps the map.
TEST(RacerServer, TheStockClientBuildsAndSavesAMapInTheEditorAtLevelThree) {
    TempDir dir;
    Server server({"--port", "0", "--data-dir", (dir.Path() / "server").string(), "--log-level", "error"});
    ASSERT_NE(server.port, 0);
    // The client's installation is the player whose profile is moved to level 3.
    const std::string device = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(WriteFileAtomic(dir.Path() / "client" / "device-id", device + "\n",
                                {.ownerOnly = true, .createFolders = true}));
    const std::string token = SignedInPlayer(server.port, device);
    {
        size_t dot = token.find('.');
        auto claims = Base64::Decode(token.substr(dot + 1, token.find('.', dot + 1) - dot - 1));
        ASSERT_TRUE(claims);
        std::string error;
        auto database = Database::Open(dir.Path() / "server" / "racer-server.db", error);
        ASSERT_TRUE(database) << error;
        GameStore store(*database);
        auto profile = store.FindProfile(JsonField(*claims, {"uid"}));
        ASSERT_TRUE(profile);
        profile->level = 3;
        store.UpdateProfile(*profile);
    }
    const ClientRun run = RunClient({"--headless", "--autoplay", "--autoplay-editor", "--autoplay-seconds",
                                     "120", "--server", "http://127.0.0.1:" + std::to_string(server.port),
                                     "--data-dir", (dir.Path() / "client").string()});
    EXPECT_EQ(run.exit, 0) << run.output;
    for (const char* step :
         {"autoplay: main menu reached: coins 500, gems 60, level 3", "autoplay: editor opened",
          "autoplay: bought obstacle", "autoplay: placed obstacle",
          "autoplay: map saved: ", "autoplay: back at the main menu from the editor"})
        EXPECT_NE(run.output.find(step), std::string::npos) << step << "\n" << run.output;
    const size_t saved = run.output.find("autoplay: map saved: ");
    ASSERT_NE(saved, std::string::npos);
    const std::string line = run.output.substr(saved + 21, run.output.find('\n', saved) - saved - 21);

    boost::json::value map = boost::json::parse(Rpc(server.port, token, "get_game_map"));
    std::string stored;
    for (const auto& index : map.at("Data").at("Obstacles").as_array())
        stored += (stored.empty() ? "" : " ") + std::to_string(index.as_int64());
    EXPECT_EQ(stored, line) << "the server keeps the map the editor saved";
}

namespace {
// Services the peer until done holds, a few real seconds at most.
bool PumpPeer(TestPeer& peer, const std::function<bool()>& done) {
    // Only a limit: the loop returns as soon as done holds, and false after five seconds, which
    // the callers turn into a failed test.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        peer.Service();
        if (done()) return true;
        std::this_thread::yield();
    }
    return false;
}
}  // namespace

TEST(RacerServer, ItsRelayAdmitsASeatedPlayerOnTheLoggedPortAndSaysGoodbyeOnStop) {
    TempDir dir;
    Server server(
        {"--port", "0", "--relay-port", "0", "--data-dir", dir.Path().string(), "--log-level", "error"});
    ASSERT_NE(server.port, 0);
    ASSERT_NE(server.relayPort, 0) << "the relay's port is printed before the ready line";
    std::string token = SignedInPlayer(server.port, "device-2003-abcdef");
    std::string matchId = JsonField(Rpc(server.port, token, "find_match"), {"Data", "MatchId"});
    ASSERT_FALSE(matchId.empty());

    // Both peers send the same greeting except for the credential, so the different answers can
    // only come from that.
    auto hello = [&](const std::string& credential) {
        net::Hello h;
        h.ApplicationVersion = "0.1.0";
        h.SchemaHash = 1;
        h.SessionName = matchId;
        h.Credential = credential;
        h.AllowCreate = true;
        return h;
    };
    // A peer that only claims to be the player is refused.
    TestPeer claimer(server.relayPort);
    ASSERT_TRUE(PumpPeer(claimer, [&] { return claimer.Connected(); }));
    // The user id, read from the token as anyone could.
    size_t dot = token.find('.');
    // The token is three parts joined by dots, and the claims are the middle one. For aa.bbbb.cc
    // the first dot is at 2 and the second at 7, so 7 - 2 - 1 = 4 characters are taken from
    // position 3.
    auto claims = Base64::Decode(token.substr(dot + 1, token.find('.', dot + 1) - dot - 1));
    ASSERT_TRUE(claims);
    std::string userId = JsonField(*claims, {"uid"});
    ASSERT_FALSE(userId.empty());
    claimer.Send(hello(userId));
    // The refusal is awaited before the disconnect: the peer has to learn the reason before the
    // relay closes the connection.
    ASSERT_TRUE(PumpPeer(claimer, [&] { return claimer.Has<net::Denied>(); }));
    EXPECT_EQ(claimer.All<net::Denied>()[0].Reason, net::DenyReason::Credential);
    ASSERT_TRUE(PumpPeer(claimer, [&] { return claimer.Disconnected(); }));

    TestPeer player(server.relayPort);
    ASSERT_TRUE(PumpPeer(player, [&] { return player.Connected(); }));
    player.Send(hello(token));
    // Waiting for either answer lets a refusal fail at once with its detail instead of running
    // into the time limit. The detail below is read only when there was no reply, and then a
    // refusal has arrived.
    ASSERT_TRUE(PumpPeer(player, [&] { return player.Has<net::JoinReply>() || player.Has<net::Denied>(); }));
    ASSERT_TRUE(player.Has<net::JoinReply>()) << player.All<net::Denied>().at(0).Detail;
    // The first player number shows that the refused peer took no place in the session.
    EXPECT_EQ(player.All<net::JoinReply>()[0].Player, 1);

    server.Terminate();
    // The peer has to be serviced before the call to Wait, which would block this thread while the
    // goodbye is still to be received.
    ASSERT_TRUE(PumpPeer(player, [&] { return player.Disconnected(); }));
    ASSERT_TRUE(player.Has<net::Shutdown>());
    EXPECT_EQ(player.All<net::Shutdown>()[0].Reason, net::EndReason::ServerClosing);
    EXPECT_EQ(server.Wait(), 0);
}
