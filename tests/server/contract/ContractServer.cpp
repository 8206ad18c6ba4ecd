#include "tests/server/contract/ContractServer.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "base/Log.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;

std::string ServerCall(uint16_t port, const std::string& id, const std::string& payload) {
    TestHttp http(port);
    HttpResult r = http.Send("POST", "/v2/rpc/" + id + "?unwrap=true&http_key=" + ContractServer::HttpKey,
                             payload, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << id << ": " << r.body;
    return r.body;
}

namespace {
class BundledServer final : public ContractServer {
public:
    BundledServer() {
        settings.nakama.dataDir = dir.Path();
        settings.nakama.port = 0;
        settings.nakama.httpKey = HttpKey;
        settings.nakama.encryptionKey = SessionKey;
        settings.storeKey = StoreKey;
        settings.relayPort = 0;
        // Tests wait days of server time with one session.
        settings.nakama.tokenExpirySeconds = 365 * 24 * 3600;
        Start();
    }
    ~BundledServer() override { Stop(); }

    Kind Which() const override { return Kind::Bundled; }
    uint16_t Port() const override { return port; }
    void Advance(int64_t millis) override { server.Advance(millis); }
    void Settle() override {}
    void Restart() override {
        Stop();
        Start();
    }
    bool KillAndStart() override { return false; }
    size_t Matches() override {
        size_t count = 0;
        server.Run([&] { count = host->Nakama().Matches().Count(); });
        return count;
    }

private:
    void Start() {
        server.Run([&] {
            host = std::make_unique<ServerHost>(server.Io(), &server.Clock());
            std::string error;
            auto bound = host->Start(settings, error);
            ASSERT_TRUE(bound) << error;
            port = *bound;
        });
    }
    void Stop() {
        server.Run([&] { host.reset(); });
    }

    TempDir dir;
    ServerThread server;
    ServerHostSettings settings;
    std::unique_ptr<ServerHost> host;
    uint16_t port = 0;
};

bool PortFree(uint16_t port) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        int fd = socket(AF_INET, type, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (!ok) return false;
    }
    return true;
}

// Nakama takes its port, one below (gRPC) and one above (console): below the system's range of
// ephemeral ports, so no outgoing connection takes one of them meanwhile.
uint16_t FreePortTriple() {
    std::mt19937 random(static_cast<uint32_t>(std::random_device{}()) ^ static_cast<uint32_t>(getpid()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto port = static_cast<uint16_t>(12001 + 4 * std::uniform_int_distribution<int>(0, 4900)(random));
        if (PortFree(port - 1) && PortFree(port) && PortFree(port + 1)) return port;
    }
    return 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The races' progress along the test clock: (now, [(time, loops)]).
struct Progress {
    int64_t now = 0;
    std::map<std::string, std::pair<int64_t, int64_t>> races;  // by match id
};

class RealNakama final : public ContractServer {
public:
    RealNakama(std::string folder, bool testClock) : folder(std::move(folder)), testClock(testClock) {
        // Another program may still take a port between the look and Nakama's start: try again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = FreePortTriple();
            if (Run("start", attempt == 2)) break;
            Run("drop", false);
        }
    }
    ~RealNakama() override { Run("drop"); }

    Kind Which() const override { return Kind::Nakama; }
    uint16_t Port() const override { return port; }
    void Advance(int64_t millis) override {
        Progress p = Read(millis);
        WaitFor([&](const Progress& now) {
            for (const auto& [id, race] : now.races)
                if (race.first + 100 <= p.now) return false;
            return true;
        });
    }
    void Settle() override {
        // Two loops of every race after this moment: whatever reached a race before is handled.
        Progress start = Read(0);
        WaitFor([&](const Progress& now) {
            for (const auto& [id, race] : now.races) {
                auto before = start.races.find(id);
                if (before != start.races.end() && race.second < before->second.second + 2) return false;
            }
            return true;
        });
    }
    void Restart() override {
        Run("stop");
        Run("start");
    }
    bool KillAndStart() override {
        Run("kill");
        return Run("start");
    }
    size_t Matches() override { return Read(0).races.size(); }

private:
    // Runs the script; a failure fails the test unless told it may be tried again.
    bool Run(const std::string& command, bool mustSucceed = true) {
        std::string script = std::string(RACER_SOURCE_DIR) + "/tests/server/contract/nakama-instance";
        std::string env =
            "RACER_NAKAMA=" + Quote(folder) + " NAKAMA_SERVER_KEY=" + RACER_SERVER_KEY_TEXT +
            " NAKAMA_HTTP_KEY=" + HttpKey + " NAKAMA_SESSION_KEY=" + SessionKey +
            " NAKAMA_TOKEN_EXPIRY=" + std::to_string(365 * 24 * 3600) + " NAKAMA_RUNTIME_ENV=" +
            Quote((testClock ? "RACER_TEST_CLOCK=" + std::to_string(ServerThread::StartMillis) + " "
                             : std::string()) +
                  "RACER_STORE_KEY=" + StoreKey);
        std::string line = env + " " + script + " " + command + " " + std::to_string(port) + " " +
                           Quote(run.Path().string()) + " " + Quote(RACER_NAKAMA_MODULE_DIR) + " " +
                           std::to_string(getpid()) + " >/dev/null";
        int status = std::system(line.c_str());
        if (status != 0 && mustSucceed)
            ADD_FAILURE() << "nakama-instance " << command << " failed; see " << (run.Path() / "nakama.log");
        return status == 0;
    }
    Progress Read(int64_t advance) {
        std::string body =
            ServerCall(port, "racer_test_clock", R"({"AdvanceMillis":)" + std::to_string(advance) + "}");
        Progress p;
        boost::system::error_code ec;
        boost::json::value v = boost::json::parse(body, ec);
        if (ec || !v.is_object()) {
            ADD_FAILURE() << "racer_test_clock: " << body;
            return p;
        }
        p.now = v.at("NowMillis").to_number<int64_t>();
        for (const auto& race : v.at("Races").as_array())
            p.races[std::string(race.at("MatchId").as_string())] = {race.at("Time").to_number<int64_t>(),
                                                                    race.at("Loops").to_number<int64_t>()};
        return p;
    }
    template <class Done>
    void WaitFor(Done done) {
        // The races tick in real time (ten times a second): this waits on them, a few real
        // seconds at most.
        for (int i = 0; i < 500; ++i) {
            if (done(Read(0))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the races did not follow the clock";
    }

    std::string folder;
    bool testClock = true;
    TempDir run;
    uint16_t port = 0;
};
}  // namespace

std::optional<std::string> ContractServer::NakamaFolder() {
    if (const char* named = std::getenv("RACER_NAKAMA"); named && *named) return std::string(named);
    fs::path beside = fs::path(RACER_SOURCE_DIR).parent_path() / "shared" / "nakama";
    if (fs::exists(beside / "run-nakama")) return beside.string();
    return std::nullopt;
}

std::unique_ptr<ContractServer> ContractServer::Make(Kind kind, std::string* why) {
    if (kind == Kind::Bundled) return std::make_unique<BundledServer>();
    auto folder = NakamaFolder();
    if (!folder) {
        if (why) *why = "no real Nakama here (set RACER_NAKAMA to the folder of run-nakama)";
        return nullptr;
    }
    return std::make_unique<RealNakama>(*folder, true);
}

std::unique_ptr<ContractServer> ContractServer::MakeRealTimeNakama(std::string* why) {
    auto folder = NakamaFolder();
    if (!folder) {
        if (why) *why = "no real Nakama here (set RACER_NAKAMA to the folder of run-nakama)";
        return nullptr;
    }
    return std::make_unique<RealNakama>(*folder, false);
}
