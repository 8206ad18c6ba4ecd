// Reading the built-in configuration into records and writing a large record, each against
// Boost.JSON doing the plain half of the job on the same text in the same run. The closing
// lines give the ratios; binding should cost at most 1.5 times the plain parse.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/json/Json.hpp"
#include "protocol/Records.hpp"

namespace {
// Read from the disk on the first call and kept, so later calls cost no file access. A file that
// cannot be opened leaves the text empty.
const std::string& ConfigText() {
    static const std::string text = [] {
        std::ifstream in(std::string(RACER_SOURCE_ASSETS_DIR) + "/resources/GameConfig.json",
                         std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return text;
}

// A round's end for a full lobby, many times over: a few kilobytes of nested records.
const MatchEndMessage& LargeRecord() {
    static const MatchEndMessage message = [] {
        MatchEndMessage m;
        m.Round = 2;
        // Results is reached through a pointer, so the list has to exist before the loop pushes
        // into it.
        m.Results = json::MakeList<MatchEndResult>();
        for (int i = 0; i < 200; ++i) {
            MatchEndResult result;
            result.Player = std::make_shared<MatchPresenceProfile>();
            result.Player->Profile = std::make_shared<MatchUserProfile>();
            // Adding i to a twelve-digit number keeps every id 36 characters long: i = 7 ends in
            // 100000000007.
            result.Player->Profile->UserId = "5b1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i);
            // The quotes inside the name have to be escaped in JSON, so the measurement includes
            // that work.
            result.Player->Profile->Name = "Runner \"" + std::to_string(i) + "\"";
            result.Player->Profile->Index = i;
            result.Player->State = "joined";
            result.Player->FinishTime = 60000 + i * 17;
            // Ranks cycle through 1 to 4, so i = 5 gets rank 2.
            result.Player->Rank = i % 4 + 1;
            // Coins run from 200 down to 1 and gems cycle through 0 to 4, which varies the numbers
            // from one result to the next.
            result.Rewards = json::MakeList<Resource>(
                {{ResourceId::Coin, 200 - i}, {ResourceId::XP, 120}, {ResourceId::Gem, i % 5}});
            m.Results->push_back(std::move(result));
        }
        return m;
    }();
    return message;
}

void ReadConfigIntoRecords(benchmark::State& state) {
    for (auto _ : state) {
        auto config = json::Read<GameConfig>(ConfigText());
        // Keeps the compiler from discarding a result that nothing reads.
        benchmark::DoNotOptimize(config);
    }
    // Gives a rate in bytes per second; the plain parse counts the same text, so the two rates
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ConfigText().size()));
}
BENCHMARK(ReadConfigIntoRecords);

void ParseConfigPlain(benchmark::State& state) {
    for (auto _ : state) {
        boost::json::value value = boost::json::parse(ConfigText());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ConfigText().size()));
}
BENCHMARK(ParseConfigPlain);

void WriteLargeRecord(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = json::Write(LargeRecord());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(WriteLargeRecord);

void SerializeLargeValuePlain(benchmark::State& state) {
    // The tree is parsed from the record's own output before timing starts, so both writers work
    // on the same content and only serializing is measured here.
    boost::json::value value = boost::json::parse(json::Write(LargeRecord()));
    for (auto _ : state) {
        std::string text = boost::json::serialize(value);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SerializeLargeValuePlain);

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then keeps plain iteration runs only; the aggregates that repetitions add,
    // such as means, are left out. A repeated name overwrites its earlier time, so the last
    // repetition counts.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    // Adjusted real time per iteration by benchmark name. The benchmarks here all keep the default
    // time unit, so a ratio needs no conversion.
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& reporter, const char* name, const char* bound, const char* baseline) {
    auto a = reporter.times.find(bound), b = reporter.times.find(baseline);
    // A filter on the command line can leave out either benchmark, and then no ratio is printed;
    // the last check keeps a zero baseline out of the division.
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
    // A bound time of 300 over a baseline of 200 prints as 1.50x.
    std::printf("%s: %.2fx %s\n", name, a->second / b->second, baseline);
}
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions exactly, or the lookup finds nothing and the
    // line is silently missing.
    PrintRatio(reporter, "binding the configuration (target at most 1.5)", "ReadConfigIntoRecords",
               "ParseConfigPlain");
    PrintRatio(reporter, "writing a large record", "WriteLargeRecord", "SerializeLargeValuePlain");
    benchmark::Shutdown();
    return 0;
}
