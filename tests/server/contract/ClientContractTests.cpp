#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/server/app/ServerProcess.hpp"
#include "tests/server/contract/ContractServer.hpp"
#include "tests/support/TempDir.hpp"

namespace {
struct ClientRun {
    int exit = -1;
    std::string output;
};

// Spawns a program and reads everything it prints until it exits.
ClientRun RunToEnd(const char* binary, std::vector<std::string> args) {
    ClientRun run;
    pid_t pid = -1;
    FILE* in = SpawnProgram(binary, std::move(args), pid);
    char chunk[512];
    while (in && std::fgets(chunk, sizeof chunk, in)) run.output += chunk;
    if (in) std::fclose(in);
    if (pid <= 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// racer-relay beside a real Nakama: started on the Nakama port's number, stopped at the end.
class RelayProcess {
public:
    explicit RelayProcess(uint16_t nakamaPort) {
        _out = SpawnProgram(RACER_RELAY_BINARY,
                            {"--nakama", "http://127.0.0.1:" + std::to_string(nakamaPort), "--session-key",
                             ContractServer::SessionKey, "--http-key", ContractServer::HttpKey},
                            _pid);
        char line[512];
        while (_out && std::fgets(line, sizeof line, _out))
            if (std::string(line).find("racer-relay ready on") != std::string::npos) {
                ready = true;
                break;
            }
    }
    ~RelayProcess() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int status = 0;
            waitpid(_pid, &status, 0);
        }
        if (_out) std::fclose(_out);
    }
    bool ready = false;

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
};

// What the player sees when the stock client plays a whole match with bots on this server.
void ExpectAWholeMatch(uint16_t port, const TempDir& dir) {
    ClientRun run = RunToEnd(RACER_CLIENT_BINARY, {"--headless", "--autoplay", "--autoplay-seconds", "200",
                                                   "--server", "http://127.0.0.1:" + std::to_string(port),
                                                   "--data-dir", (dir.Path() / "client").string()});
    EXPECT_EQ(run.exit, 0) << run.output;
    for (const char* step :
         {"autoplay: main menu reached: coins 500", "autoplay: play pressed: coins 500 -> 450",
          "autoplay: race scene loaded", "autoplay: course built: 7 pieces", "autoplay: race running",
          "autoplay: result screen:", "autoplay: back at the main menu"})
        EXPECT_NE(run.output.find(step), std::string::npos) << step << "\n" << run.output;
}

// The stock client buys the mini shop's bundle on the local test store and claims it, which has
// the server validate the receipt (signed with the store key both sides are given).
void ExpectAPurchase(uint16_t port, const TempDir& dir) {
    ClientRun run = RunToEnd(RACER_CLIENT_BINARY, {"--headless", "--autoplay-purchase", "--autoplay-seconds",
                                                   "60", "--store-key", ContractServer::StoreKey, "--server",
                                                   "http://127.0.0.1:" + std::to_string(port), "--data-dir",
                                                   (dir.Path() / "buyer").string()});
    EXPECT_EQ(run.exit, 0) << run.output;
    EXPECT_NE(run.output.find("autoplay: before the purchase: coins 500, gems 60"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("autoplay: after the claim: coins 3500, gems 210"), std::string::npos)
        << run.output;
}
}  // namespace

TEST(WholeClient, BuysAndClaimsAPackOnRacerServer) {
    TempDir dir;
    ServerProcess server(RACER_SERVER_BINARY,
                         {"--port", "0", "--data-dir", (dir.Path() / "server").string(), "--store-key",
                          ContractServer::StoreKey, "--log-level", "error"});
    ASSERT_NE(server.port, 0);
    ExpectAPurchase(server.port, dir);
}

TEST(WholeClient, BuysAndClaimsAPackOnARealNakama) {
    std::string why;
    auto nakama = ContractServer::MakeRealTimeNakama(&why);
    if (!nakama) GTEST_SKIP() << why;
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the server did not start";
    TempDir dir;
    ExpectAPurchase(nakama->Port(), dir);
}

// The bundled server as players run it, its relay on the HTTP port's number.
TEST(WholeClient, PlaysAMatchWithBotsOnRacerServer) {
    TempDir dir;
    ServerProcess server(RACER_SERVER_BINARY, {"--port", "0", "--data-dir", (dir.Path() / "server").string(),
                                               "--log-level", "error"});
    ASSERT_NE(server.port, 0);
    ExpectAWholeMatch(server.port, dir);
}

// A real Nakama with the game's module and racer-relay beside it, on the system's clock.
TEST(WholeClient, PlaysAMatchWithBotsOnARealNakama) {
    std::string why;
    auto nakama = ContractServer::MakeRealTimeNakama(&why);
    if (!nakama) GTEST_SKIP() << why;
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the server did not start";
    RelayProcess relay(nakama->Port());
    ASSERT_TRUE(relay.ready);
    TempDir dir;
    ExpectAWholeMatch(nakama->Port(), dir);
}
