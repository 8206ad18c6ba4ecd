// Load on the bundled server over loopback: device logins and a profile read per second at
// 32 connections, with median and 99th-percentile latency, against a health check measured
// in the same run as the baseline; and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "base/Log.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/Crypto.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
// The number of client threads in RunLoad, each with its own socket, and also the number of tokens
// ProfileReads prepares; connection indexes run from 0 to 31.
constexpr int kConnections = 32;

// Runs a ServerHost on a thread of its own for as long as the object lives. The host is created,
// started and destroyed by jobs posted to that thread, while the constructor and destructor wait
// for each job to finish. Its data goes to a temporary directory named after the process id,
// removed before the start and again at the end.
class BenchServer {
public:
    BenchServer()
        : _dir(std::filesystem::temp_directory_path() / ("racer-bench-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(_dir);
        Log::SetMinimumType(LogType::Error);
        // The thread may start before any work is posted; _guard keeps run() from returning at
        // once in that case.
        _thread = std::thread([this] { _io.run(); });
        std::promise<uint16_t> bound;
        // The job captures local variables by reference, which holds because the constructor
        // blocks on the future below until the job has set it.
        asio::post(_io, [&] {
            _host = std::make_unique<ServerHost>(_io);
            ServerHostSettings settings;
            // Port 0 lets the system choose a free port, and Start hands back the one to connect
            // to; a start without a result leaves port at 0.
            settings.nakama.port = 0;
            settings.nakama.dataDir = _dir;
            std::string error;
            bound.set_value(_host->Start(settings, error).value_or(0));
        });
        port = bound.get_future().get();
    }
    ~BenchServer() {
        std::promise<void> stopped;
        // The host is destroyed on the thread that runs its handlers, while the io_context is
        // still running. Only after that are the guard released, the loop stopped and the thread
        // joined, and the directory is deleted last, when nothing uses it any more.
        asio::post(_io, [&] {
            _host.reset();
            stopped.set_value();
        });
        stopped.get_future().get();
        _guard.reset();
        _io.stop();
        _thread.join();
        std::filesystem::remove_all(_dir);
    }
    uint16_t port = 0;

private:
    std::filesystem::path _dir;
    asio::io_context _io;
    asio::executor_work_guard<asio::io_context::executor_type> _guard{_io.get_executor()};
    std::unique_ptr<ServerHost> _host;
    std::thread _thread;
};

using MakeRequest = std::function<http::request<http::string_body>(int connection, int index)>;

struct LoadResult {
    double perSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
};

// Each connection sends its requests one after another on one kept-alive socket.
LoadResult RunLoad(uint16_t port, int perConnection, const MakeRequest& make) {
    // Each thread appends only to the vector of its own connection, so the latencies need no lock;
    // the failure count is shared and therefore atomic.
    std::vector<std::vector<double>> latencies(kConnections);
    std::atomic<int> failures{0};
    // The clock starts before the threads do, so perSecond includes creating them and connecting,
    // while the latencies cover only a request and its response.
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c) {
        threads.emplace_back([&, c] {
            asio::io_context io;
            beast::tcp_stream stream(io);
            stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
            // Kept across the loop because a read may take in bytes beyond the current response,
            // and the next read has to begin with them.
            beast::flat_buffer buffer;
            for (int i = 0; i < perConnection; ++i) {
                auto req = make(c, i);
                auto t0 = std::chrono::steady_clock::now();
                http::write(stream, req);
                http::response<http::string_body> res;
                http::read(stream, buffer, res);
                latencies[c].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                // A response other than 200 is counted as a failure, but its latency stays in the
                // samples and in the throughput.
                if (res.result_int() != 200) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    LoadResult r;
    r.perSecond = all.size() / seconds;
    // Picks by index from the sorted samples of all connections: 32 connections with 40 requests
    // give 1280 samples, so the median is all[640] and the 99th percentile all[1267].
    // perConnection must be at least 1, or there is no element to read.
    r.medianMs = all[all.size() / 2];
    r.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    if (failures) std::fprintf(stderr, "server_bench: %d requests failed\n", failures.load());
    return r;
}

http::request<http::string_body> Request(http::verb verb, const std::string& target, std::string body,
                                         const std::string& auth) {
    // 11 stands for HTTP/1.1, where a connection stays open by default; RunLoad relies on that to
    // reuse its socket.
    http::request<http::string_body> req(verb, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, auth);
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    req.prepare_payload();
    return req;
}

// Basic authentication encodes "name:password"; the server key is the name and nothing follows the
// colon.
const std::string kServerAuth =
    "Basic " + crypto::Base64Encode(std::string(NakamaSettings::DefaultServerKey) + ":");

// Linux reports ru_maxrss in kilobytes, so 204800 becomes 200. It is the peak of the whole
// process, client threads included, and never falls, so a later benchmark also shows what an
// earlier one reached.
double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Report(benchmark::State& state, const LoadResult& load, const LoadResult& baseline) {
    state.counters["per_second"] = load.perSecond;
    state.counters["median_ms"] = load.medianMs;
    state.counters["p99_ms"] = load.p99Ms;
    // Throughput relative to the health check of the same run: 5000 requests per second against
    // 20000 gives 0.25.
    state.counters["vs_healthcheck"] = load.perSecond / baseline.perSecond;
    state.counters["peak_rss_mb"] = PeakMemoryMb();
}

LoadResult Healthcheck(uint16_t port) {
    return RunLoad(port, 200, [](int, int) { return Request(http::verb::get, "/healthcheck", "", ""); });
}

void DeviceLogins(benchmark::State& state) {
    BenchServer server;
    // Counts the calls of this function, so that a repeated call gets new device ids. Together
    // with the connection and request index, as in "bench-device-0-3-7", no two requests of a load
    // share an id.
    static std::atomic<int> run{0};
    int thisRun = run++;
    for (auto _ : state) {
        LoadResult baseline = Healthcheck(server.port);
        LoadResult load = RunLoad(server.port, 40, [thisRun](int c, int i) {
            std::string id =
                "bench-device-" + std::to_string(thisRun) + "-" + std::to_string(c) + "-" + std::to_string(i);
            return Request(http::verb::post, "/v2/account/authenticate/device",
                           boost::json::serialize(boost::json::object{{"id", id}}), kServerAuth);
        });
        Report(state, load, baseline);
    }
}
// One iteration is already a whole load of many requests. Real time is used because the work
// happens on other threads, which the CPU time of the benchmark's thread would miss.
BENCHMARK(DeviceLogins)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void ProfileReads(benchmark::State& state) {
    BenchServer server;
    // One signed-in player per connection.
    std::vector<std::string> tokens;
    // RunLoad returns only timings and drops the response bodies, so this pass yields no tokens;
    // the loop below logs the same ids in again, one by one, to collect them.
    RunLoad(server.port, 1, [&](int c, int) {
        return Request(
            http::verb::post, "/v2/account/authenticate/device",
            boost::json::serialize(boost::json::object{{"id", "bench-reader-" + std::to_string(c)}}),
            kServerAuth);
    });
    for (int c = 0; c < kConnections; ++c) {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
        beast::flat_buffer buffer;
        auto send = [&](http::request<http::string_body> req) {
            http::write(stream, req);
            http::response<http::string_body> res;
            http::read(stream, buffer, res);
            return res.body();
        };
        std::string login = send(
            Request(http::verb::post, "/v2/account/authenticate/device",
                    boost::json::serialize(boost::json::object{{"id", "bench-reader-" + std::to_string(c)}}),
                    kServerAuth));
        // Added in connection order, so tokens[c] belongs to connection c; during the load the
        // threads only read the vector.
        tokens.push_back(std::string(boost::json::parse(login).at("token").as_string()));
        // The payload is a JSON string that itself contains JSON, so it is wrapped in a value and
        // serialized once more, which escapes the inner quotes.
        send(Request(http::verb::post, "/v2/rpc/sign_in",
                     boost::json::serialize(boost::json::value(
                         R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"0.1.0","Language":"en"})")),
                     "Bearer " + tokens.back()));
    }
    for (auto _ : state) {
        LoadResult baseline = Healthcheck(server.port);
        LoadResult load = RunLoad(server.port, 200, [&](int c, int) {
            return Request(http::verb::post, "/v2/rpc/get_player_profile", "\"\"", "Bearer " + tokens[c]);
        });
        Report(state, load, baseline);
    }
}
BENCHMARK(ProfileReads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
