// Many races at once on one server's match runtime, each played by four scripted humans from
// find_match to the end of the second round in virtual time: races completed per second of
// real time, the server's CPU per race, and the peak memory of the process.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/match/Matchmaker.hpp"
#include "server/game/match/RaceMatch.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/storage/AccountStore.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "server/storage/Migrations.hpp"

namespace {
// The sockets' side of the runtime: counts what would go out.
class CountingOutput final : public MatchOutput {
public:
    void Deliver(const std::string&, const std::string& envelope) override { bytes += envelope.size(); }
    void Disconnect(const std::string&) override {}
    size_t bytes = 0;
};

// One scripted human. The account and presence are made once, before the timed loop; matchId is
// replaced in each iteration.
struct Player {
    std::string userId;
    Presence presence;
    std::string matchId;
};

// CPU time of the whole process, so the benchmark's own script and its database calls count along
// with the match runtime.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Accounts and profiles are set up outside the timed loop; each iteration then plays a full set of
// races on the same registry. The library may call this function several times while it settles on
// an iteration count, so it builds and removes everything itself.
void ConcurrentRaces(benchmark::State& state) {
    Log::SetEcho(false);
    const int races = static_cast<int>(state.range(0));
    // The process id keeps two benchmarks running at once out of each other's database; a folder
    // left under the same name is cleared first.
    auto dir = std::filesystem::temp_directory_path() / ("racer-match-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string error;
    auto database = Database::Open(dir / "bench.db", error);
    Migrations::Apply(*database, Migrations::Schema(), error);
    ManualServerClock clock(1767225600000);
    CountingOutput output;
    // The matchmaker outlives the registry's races, and both the database.
    auto registry = std::make_unique<MatchRegistry>(clock, output, "bench");
    auto matchmaker = std::make_unique<Matchmaker>(*database, GameContent::Builtin(), *registry);

    AccountStore accounts(*database);
    GameStore store(*database);
    std::vector<Player> players(static_cast<size_t>(races) * 4);
    // The index makes every device id, user id and name distinct: player 5 gets a user id ending
    // in 000000000005 and the name "racer5".
    for (size_t i = 0; i < players.size(); ++i) {
        std::string id = "bench-device-" + std::to_string(i) + "-xxxxxx";
        auto login =
            accounts.FindOrCreateByDevice(id, "", "00000000-0000-4000-8000-" + fmt::format("{:012}", i), 0,
                                          [i] { return "racer" + std::to_string(i); });
        players[i].userId = login.account.id;
        players[i].presence =
            Presence{login.account.id, "session-" + std::to_string(i), login.account.username, "bench"};
        store.InsertProfile(ProfileRecord{login.account.id, login.account.username, 0, 0, 0, 1, 0, 0, 0,
                                          "GOOGLE_PLAY", "0.1.0", 0, "en"});
    }
    // Plenty of waiting in steps of ticks, as the races see it.
    auto wait = [&](int64_t millis) { clock.Advance(millis); };
    auto send = [&](Player& p, MatchOpCode op, const std::string& json) {
        registry->Send(p.presence.sessionId, p.matchId, static_cast<int64_t>(op), json, true);
    };

    int64_t completed = 0;
    double cpu = 0;
    for (auto _ : state) {
        double cpuStart = CpuSeconds();
        for (auto& p : players) {
            // Enough coins for every round of the benchmark.
            auto profile = *store.FindProfile(p.userId);
            profile.coin = 1000000;
            store.UpdateProfile(profile);
            RpcContext context;
            context.userId = p.userId;
            std::string answer = matchmaker->FindMatch(context).payload;
            // The marker is 11 characters long, so the id starts at at + 11 and runs to the next
            // quote. With at = 1 and the closing quote at 15, the length is 15 - 1 - 11 = 3.
            size_t at = answer.find("\"MatchId\":\"");
            p.matchId = answer.substr(at + 11, answer.find('"', at + 11) - at - 11);
            registry->Join(p.presence, p.matchId, {}, [](const JoinOutcome&) {});
        }
        wait(100);  // four humans each: no gathering wait
        for (auto& p : players)
            send(p, MatchOpCode::ClientReadyOpCode, R"({"UserId":")" + p.userId + R"(","Index":1})");
        wait(100);
        // The clock moves past the countdown and 30 seconds more before the finishes are sent, in
        // step with the times of about 30000 they report.
        wait(RaceMatch::Round1CountdownMillis + 30000);
        // Steps of four treat players 0 to 3 as one race, 4 to 7 as the next, which relies on
        // FindMatch filling races in call order. The first two of each four report a finish, one
        // millisecond apart, so their order is clear; the other two send none.
        for (size_t i = 0; i < players.size(); i += 4)
            for (size_t k = 0; k < 2; ++k)
                send(players[i + k], MatchOpCode::ClientFinishOpCode,
                     R"({"UserId":")" + players[i + k].userId + R"(","Time":)" + std::to_string(30000 + k) +
                         "}");
        wait(100);
        wait(RaceMatch::Round2CountdownMillis + 30000);
        for (size_t i = 0; i < players.size(); i += 4)
            for (size_t k = 0; k < 2; ++k)
                send(players[i + k], MatchOpCode::ClientFinishOpCode,
                     R"({"UserId":")" + players[i + k].userId + R"(","Time":)" + std::to_string(70000 + k) +
                         "}");
        wait(100);
        wait(RaceMatch::EndingMillis + 100);
        // A race still registered here means the script did not play out, so the run is reported
        // as an error and not as a speed.
        if (registry->Count() != 0) state.SkipWithError("races did not end");
        completed += races;
        cpu += CpuSeconds() - cpuStart;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // kIsRate divides the count by the elapsed time, which UseRealTime below makes wall-clock
    // time: 1280 races in 4 s show as 320.
    state.counters["races_per_second"] =
        benchmark::Counter(static_cast<double>(completed), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_race"] = completed ? cpu * 1000.0 / static_cast<double>(completed) : 0;
    // Linux gives ru_maxrss in KiB, hence the division. It is the process's highest value so far
    // and never falls, so a run also shows the peak of those before it.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["bytes_out_per_race"] =
        completed ? static_cast<double>(output.bytes) / static_cast<double>(completed) : 0;
    // Reset by hand because leaving it to the end of the scope would destroy the matchmaker before
    // the registry. The folder goes last, once the database is closed.
    registry.reset();
    matchmaker.reset();
    database.reset();
    std::filesystem::remove_all(dir);
}
}  // namespace

// The sizes rise so that the peak memory of a small run is not hidden by a larger one before it.
BENCHMARK(ConcurrentRaces)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
