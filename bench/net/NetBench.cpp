// The race's networked simulation on real ENet over loopback, against the relay host of
// racer-server, in virtual time: four players' NetworkRunners a session, each holding its own
// runner, the master client holding the seven course pieces as well. It measures each peer's
// traffic against the budget (IP and UDP headers included), the relay's CPU per session and how
// many sessions one core carries, and the heap the relay holds per session.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RaceObjects.hpp"
#include "RelayHeap.hpp"
#include "RelayThread.hpp"
#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/net/EnetLink.hpp"
#include "engine/net/NetComponents.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/SessionToken.hpp"
#include "server/relay/RelayHost.hpp"

namespace {
constexpr int64_t StartMillis = 1767225600000;  // 2026-01-01T00:00:00Z
constexpr const char* Key = "net-bench-session-key";
constexpr float FrameTime = 1.0f / 60;
constexpr int IpUdpHeaderBytes = 28;  // IPv4 20, UDP 8, on every datagram
constexpr double WarmUpSeconds = 2;

// The budget per peer in kbit/s, IP and UDP headers included (the netcode note).
struct Budget {
    double up, down;
};
Budget BudgetAt(int sendsPerSecond) { return sendsPerSecond >= 60 ? Budget{30, 42} : Budget{16, 22}; }

// Datagrams the machine's UDP dropped for full receive buffers (every process's, not only ours).
int64_t UdpReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.rfind("Udp:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "RcvbufErrors") return std::stoll(value);
    }
    return 0;
}

struct Peer {
    Ref<GameObject> object;
    Ref<net::NetworkRunner> runner;
    net::EnetLink* link = nullptr;
    std::unique_ptr<ScriptedFinger> finger = std::make_unique<ScriptedFinger>();
    Task<net::StartGameResult> start;
    net::ObjectId runnerId;
};

// What one peer sent and received over a stretch of the race.
struct PeerTraffic {
    net::PlayerIndex player = net::NoPlayer;
    bool master = false;
    net::EnetHost::Traffic totals;
    net::EnetLink::Payload payload;
};

// Sessions of four runners each on one relay host, in one process: the runners on the frames'
// thread, the relay on its own in lockstep with the frames. The relay's clock follows the
// frames' virtual time and its own timer services it every 2 ms of it, as in racer-server;
// ENet carries the packets between frames.
class Races {
public:
    Races(int sessions, int sendsPerSecond) : _app(PlatformServices{}, ApplicationOptions{}) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        _templates = RaceTemplates::Load();
        // Before the runners' hooks: the relay takes what they sent last frame first.
        _hook = _app.AddHook(FrameStage::Network, [this] { ServiceRelay(); });

        RelaySettings settings;
        settings.stateSendRate = sendsPerSecond;
        settings.maxPeers = static_cast<size_t>(sessions) * 4 + 8;
        _thread.Do([&] {
            // What a relay holds before anyone joins, with one peer slot and with all of them.
            int64_t bare = RelayHeap::Live();
            {
                RelaySettings one = settings;
                one.maxPeers = 1;
                auto probe = MakeRelay(one);
                _oneSlotHeap = RelayHeap::Live() - bare;
            }
            bare = RelayHeap::Live();
            _relay = MakeRelay(settings);
            _idleHeap = RelayHeap::Live() - bare;
            _heapBase = RelayHeap::Live();
            RelayHeap::ResetPeak();
        });
        _slotBytes =
            static_cast<double>(_idleHeap - _oneSlotHeap) / static_cast<double>(settings.maxPeers - 1);
        _sendsPerSecond = sendsPerSecond;
        _sessions.resize(static_cast<size_t>(sessions));
    }

    ~Races() {
        for (auto& session : _sessions)
            for (Peer& peer : session)
                if (peer.runner && !peer.runner->IsShutdown()) peer.runner->Shutdown();
        _app.RunFor(0.5, FrameTime);
        _sessions.clear();
        _app.RemoveHook(_hook);
        for (int drain : _drains) _app.RemoveHook(drain);
        _thread.Do([this] { _relay.reset(); });
        SceneManager::ClearRegistry();
    }

    // Every peer joins, spawns its runner, and each master spawns the course; "" or what failed.
    std::string Start() {
        if (!_relay->Running()) return "the relay did not start";
        // A few sessions at a time: ENet resends a lost connect after real time, of which the
        // frames take little, so a burst larger than the relay's socket buffer would never join.
        constexpr size_t Batch = 32;
        for (size_t first = 0; first < _sessions.size(); first += Batch) {
            size_t last = std::min(_sessions.size(), first + Batch);
            for (size_t s = first; s < last; ++s)
                for (int i = 0; i < 4; ++i) {
                    _sessions[s].push_back(StartPeer(s, i));
                    if (++_peers % DrainEvery == 0 || (s + 1 == _sessions.size() && i == 3))
                        _drains.push_back(_app.AddHook(FrameStage::Network, [this] { DrainRelay(); }));
                }
            bool started = _app.RunUntil(
                [&] {
                    for (size_t s = first; s < last; ++s)
                        for (Peer& peer : _sessions[s])
                            if (!peer.start.IsDone()) return false;
                    return true;
                },
                30, FrameTime);
            if (!started) return "the peers did not all join in time";
        }
        for (auto& session : _sessions)
            for (Peer& peer : session) {
                const auto& result = *peer.start.StateForPolling()->value;
                if (!result.ok) return "a peer could not join: " + result.error;
            }
        for (auto& session : _sessions) {
            for (Peer& peer : session) {
                net::NetworkRunner& runner = *peer.runner;
                net::PlayerIndex player = runner.LocalPlayer();
                peer.runnerId = runner
                                    .Spawn(_templates.runner, Vec3(0), Quat(1, 0, 0, 0), player,
                                           [player](net::NetworkRunner& r, net::NetworkObject& object) {
                                               auto* state =
                                                   object.GetGameObject().GetComponent<RaceRunner>();
                                               state->State().UserId =
                                                   fmt::format("{:08x}-0000-4000-8000-{:012x}", player,
                                                               std::hash<std::string>{}(r.SessionName()));
                                               state->State().LineIndex = player - 1;
                                               state->State().State = 50;
                                           })
                                    ->Id();
                if (!runner.IsMasterClient()) continue;
                for (size_t k = 0; k < _templates.course.size(); ++k)
                    runner.Spawn(_templates.course[k], PiecePosition(k));
            }
        }
        _app.RunFor(WarmUpSeconds, FrameTime);
        return {};
    }

    void Run(double seconds) { _app.RunFor(seconds, FrameTime); }

    std::vector<PeerTraffic> Traffic(size_t session) const {
        std::vector<PeerTraffic> all;
        for (const Peer& peer : _sessions[session])
            all.push_back({peer.runner->LocalPlayer(), peer.runner->IsMasterClient(), peer.link->Totals(),
                           peer.link->Payloads()});
        return all;
    }
    size_t Sessions() const { return _sessions.size(); }
    // Every player lifts the finger until every runner stands; then "" when every peer is still in
    // its session and sees every other's runner exactly where its owner has it, otherwise what is
    // wrong.
    std::string Check() {
        LiftFingers(true);
        Run(6);  // a knock-down's four seconds, and time to stop
        LiftFingers(false);
        if (_relay->Sessions() != _sessions.size()) return "a session has closed";
        for (const auto& session : _sessions)
            for (const Peer& viewer : session) {
                if (!viewer.runner || !viewer.runner->IsRunning()) return "a peer left its session";
                for (const Peer& owner : session) {
                    net::NetworkObject* view = viewer.runner->FindObject(owner.runnerId);
                    net::NetworkObject* own = owner.runner->FindObject(owner.runnerId);
                    if (!view || !own) return "a peer does not see another's runner";
                    float seen = view->GetGameObject().GetComponent<RaceRunner>()->State().Percentage;
                    float real = own->GetGameObject().GetComponent<RaceRunner>()->State().Percentage;
                    if (seen != real) return "a peer sees another's runner elsewhere than its owner has it";
                }
            }
        return {};
    }

    // The relay's thread time since the start, in its timer's turns (every 2 ms) and its
    // drains, and the number of drains.
    double RelayCpuSeconds() const { return _thread.CpuSeconds(); }
    int64_t relayDrains = 0;
    // What one turn costs with nothing to do: ENet's service, the deadlines, the sessions' send
    // times (in seconds, a mean of many).
    double IdleTurnSeconds() {
        constexpr int Turns = 500;
        _thread.Do([this] { _relay->Poll(); });
        double start = _thread.CpuSeconds();
        _thread.Do([this] {
            for (int i = 0; i < Turns; ++i) _relay->Poll();
        });
        return (_thread.CpuSeconds() - start) / Turns;
    }
    // The relay's heap: idle with all its peer slots, what one slot costs, and now and at most
    // since the start over the idle relay.
    int64_t IdleHeap() const { return _idleHeap; }
    double SlotBytes() const { return _slotBytes; }
    int64_t HeldHeap() const { return RelayHeap::Live() - _heapBase; }
    int64_t PeakHeap() const { return RelayHeap::Peak() - _heapBase; }

private:
    std::unique_ptr<RelayHost> MakeRelay(const RelaySettings& settings) {
        RelayAccess access;
        access.sessionKey = Key;
        access.isSeated = [](const std::string&, const std::string&) { return true; };
        auto relay = std::make_unique<RelayHost>(
            _clock, settings, access, [this] { return (_clock.NowMillis() - StartMillis) * 1000; });
        std::string error;
        auto port = relay->Start("127.0.0.1", 0, error);
        if (!port) Log::Error("net_bench: {}", error);
        _port = port.value_or(0);
        return relay;
    }

    // racer-server's relay also turns whenever a datagram arrives. The frames flush every
    // peer's datagrams at once, which would overflow its socket's buffer for hundreds of peers,
    // so it drains after each few dozen peers' turns too.
    static constexpr size_t DrainEvery = 64;
    void DrainRelay() {
        _thread.Do(_poll);
        ++relayDrains;
    }

    void ServiceRelay() {
        int64_t now = StartMillis + static_cast<int64_t>(std::llround(Time::UnscaledTime() * 1000));
        if (now <= _clock.NowMillis()) return;
        _advanceTo = now;
        _thread.Do(_advance);
    }

    Peer StartPeer(size_t session, int seat) {
        Peer peer;
        std::string user = fmt::format("user-{}-{}", session, seat);
        GameObject* object = GameObject::Create("Peer-" + user);
        peer.object = object;
        peer.runner = object->AddComponent<net::NetworkRunner>();
        peer.runner->AddCallbacks(*peer.finger);
        TokenClaims claims;
        claims.tokenId = "token-" + user;
        claims.userId = user;
        claims.username = user;
        claims.issuedAt = _clock.NowSeconds();
        claims.expiresAt = _clock.NowSeconds() + 24 * 3600;
        net::StartGameArgs args;
        args.sessionName = fmt::format("race-{}", session);
        args.credential = session_token::Sign(claims, Key);
        auto link = net::EnetLink::Connect(fmt::format("127.0.0.1:{}", _port));
        peer.link = link.get();
        args.link = std::move(link);
        args.templates = _templates.Table();
        args.input = net::InputTypeOf<RaceInput>();
        args.sendsPerSecond = _sendsPerSecond;
        args.refusedWrites = net::RefusedWrites::Restore;
        peer.start = peer.runner->StartGame(std::move(args));
        peer.start.Start();
        return peer;
    }

    Application _app;
    ManualServerClock _clock{StartMillis};
    RelayThread _thread;
    std::unique_ptr<RelayHost> _relay;
    // The relay's two turns, made once: the timer's up to the frame's time, and a drain.
    int64_t _advanceTo = 0;
    const std::function<void()> _advance = [this] { _clock.Advance(_advanceTo - _clock.NowMillis()); };
    const std::function<void()> _poll = [this] { _relay->Poll(); };
    uint16_t _port = 0;
    RaceTemplates _templates;
    std::vector<std::vector<Peer>> _sessions;
    int _sendsPerSecond = 30;
    int _hook = 0;
    std::vector<int> _drains;
    size_t _peers = 0;
    int64_t _oneSlotHeap = 0, _idleHeap = 0, _heapBase = 0;
    double _slotBytes = 0;
};

std::vector<std::string> summary;

double Kbps(uint64_t bytes, double seconds) { return static_cast<double>(bytes) * 8 / 1000 / seconds; }

// Traffic of one session's four peers over seconds of race, at the given sends a second.
void Traffic(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    SetCourseMoving(moving);
    const double seconds = 10;
    const Budget budget = BudgetAt(rate);
    for (auto _ : state) {
        Races races(1, rate);
        if (std::string failed = races.Start(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        std::vector<PeerTraffic> before = races.Traffic(0);
        races.Run(seconds);
        std::vector<PeerTraffic> after = races.Traffic(0);
        if (std::string wrong = races.Check(); !wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            return;
        }
        summary.push_back(fmt::format(
            "traffic at {} sends a second: four runners and seven course pieces ({}), {:.0f} s of race, per "
            "peer, IP/UDP headers included (budget up {:.0f}, down {:.0f} kbit/s)",
            rate, moving ? "five of them moving" : "standing still", seconds, budget.up, budget.down));
        double upSum = 0, downSum = 0, upMax = 0, downMax = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            const auto &a = after[i].totals, &b = before[i].totals;
            uint64_t upDatagrams = a.sentDatagrams - b.sentDatagrams;
            uint64_t downDatagrams = a.receivedDatagrams - b.receivedDatagrams;
            uint64_t upBytes = a.sentBytes - b.sentBytes + IpUdpHeaderBytes * upDatagrams;
            uint64_t downBytes = a.receivedBytes - b.receivedBytes + IpUdpHeaderBytes * downDatagrams;
            double up = Kbps(upBytes, seconds), down = Kbps(downBytes, seconds);
            upSum += up;
            downSum += down;
            upMax = std::max(upMax, up);
            downMax = std::max(downMax, down);
            // Where the bytes go: the runner's own payload per channel, and the headers.
            auto part = [&](bool sent, net::Channel channel) {
                size_t c = static_cast<size_t>(channel);
                const auto& pa = after[i].payload;
                const auto& pb = before[i].payload;
                return Kbps(sent ? pa.sent[c] - pb.sent[c] : pa.received[c] - pb.received[c], seconds);
            };
            auto breakdown = [&](bool sent, double total, uint64_t datagrams) {
                double state = part(sent, net::Channel::State), clock = part(sent, net::Channel::Clock),
                       reliable = part(sent, net::Channel::Reliable);
                double ipUdp = Kbps(IpUdpHeaderBytes * datagrams, seconds);
                return fmt::format(
                    "{:.1f} datagrams/s: state {:.1f}, clock {:.1f}, reliable {:.1f}, ENet {:.1f}, "
                    "IP/UDP {:.1f}",
                    static_cast<double>(datagrams) / seconds, state, clock, reliable,
                    total - state - clock - reliable - ipUdp, ipUdp);
            };
            summary.push_back(
                fmt::format("  player {}{}: up {:.1f} kbit/s ({:.2f} of budget), down {:.1f} kbit/s "
                            "({:.2f} of budget)",
                            after[i].player, after[i].master ? " (master)" : "", up, up / budget.up, down,
                            down / budget.down));
            summary.push_back("    up:   " + breakdown(true, up, upDatagrams));
            summary.push_back("    down: " + breakdown(false, down, downDatagrams));
        }
        double n = static_cast<double>(after.size());
        summary.push_back(
            fmt::format("  mean per peer: up {:.1f} kbit/s ({:.2f} of budget), down {:.1f} kbit/s "
                        "({:.2f} of budget)",
                        upSum / n, upSum / n / budget.up, downSum / n, downSum / n / budget.down));
        state.counters["up_kbps"] = upSum / n;
        state.counters["down_kbps"] = downSum / n;
        state.counters["up_max_vs_budget"] = upMax / budget.up;
        state.counters["down_max_vs_budget"] = downMax / budget.down;
    }
}
BENCHMARK(Traffic)->Args({30, 1})->Args({60, 1})->Args({30, 0})->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// The relay's work and heap for many sessions at 30 sends a second: its thread time in the
// turns of its timer against the seconds of race those turns covered, and what it holds.
void RelayLoad(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    const double seconds = 5;
    constexpr double SessionsPerCoreAim = 500;
    SetCourseMoving(true);
    for (auto _ : state) {
        Races races(sessions, 30);
        if (std::string failed = races.Start(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        int64_t drops = UdpReceiveBufferErrors();
        double cpu = races.RelayCpuSeconds();
        int64_t drains = races.relayDrains;
        races.Run(seconds);
        cpu = races.RelayCpuSeconds() - cpu;
        drains = races.relayDrains - drains;
        drops = UdpReceiveBufferErrors() - drops;
        double held = static_cast<double>(races.HeldHeap()) / sessions;
        double peak = static_cast<double>(races.PeakHeap()) / sessions;
        double idleTurn = races.IdleTurnSeconds();
        if (std::string wrong = races.Check(); !wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            return;
        }
        double perSessionSecond = cpu / (sessions * seconds);
        double perCore = 1 / perSessionSecond;
        double slots = 4 * races.SlotBytes();
        summary.push_back(
            fmt::format("relay, {} session{} of four peers at 30 sends a second, {:.0f} s of race:", sessions,
                        sessions == 1 ? "" : "s", seconds));
        summary.push_back(
            fmt::format("  CPU: {:.0f} us per session-second, {:.0f} sessions per core ({:.2f} of the "
                        "aim of {:.0f})",
                        perSessionSecond * 1e6, perCore, perCore / SessionsPerCoreAim, SessionsPerCoreAim));
        summary.push_back(
            fmt::format("    {:.0f} turns a second (its timer's 500 and {:.0f} drains); a turn with "
                        "nothing to do {:.1f} us",
                        500 + static_cast<double>(drains) / seconds, static_cast<double>(drains) / seconds,
                        idleTurn * 1e6));
        summary.push_back(
            fmt::format("  heap per session: {:.1f} KiB held, {:.1f} KiB at peak, and {:.1f} KiB of "
                        "ENet peer slots (the idle relay holds {:.0f} KiB for {} slots)",
                        held / 1024, peak / 1024, slots / 1024, static_cast<double>(races.IdleHeap()) / 1024,
                        sessions * 4 + 8));
        if (drops > 0)
            summary.push_back(fmt::format(
                "  {} UDP datagrams were dropped for full buffers on this machine meanwhile", drops));
        state.counters["relay_us_per_session_s"] = perSessionSecond * 1e6;
        state.counters["sessions_per_core"] = perCore;
        state.counters["idle_turn_us"] = idleTurn * 1e6;
        state.counters["vs_aim"] = perCore / SessionsPerCoreAim;
        state.counters["heap_kib_per_session"] = (held + slots) / 1024;
        state.counters["peak_kib_per_session"] = (peak + slots) / 1024;
    }
}
BENCHMARK(RelayLoad)->Arg(1)->Arg(64)->Arg(250)->Arg(500)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    Log::SetMinimumType(LogType::Warning);
    net::RegisterNetComponents(ComponentRegistry::Global());
    RegisterRaceObjects(ComponentRegistry::Global());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& line : summary) std::printf("%s\n", line.c_str());
    benchmark::Shutdown();
    return 0;
}
