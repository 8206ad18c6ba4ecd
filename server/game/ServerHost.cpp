/*
 * Brings the server up as a chain of owned parts and takes it down again. Start claims the folder,
 * prepares the database, settles seats left from an earlier run, builds the front, the procedures
 * and the matchmaker on that database, and opens the relay last, because its port may follow the
 * front's. A failure on the way releases the database and the folder, so a later Start begins
 * afresh. The state sits in Impl, where a non-null nakama is what counts as running.
 */
#include "server/game/ServerHost.hpp"

#include <filesystem>

#include "base/Address.hpp"
#include "base/Log.hpp"
#include "server/game/DataFolder.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/GameModule.hpp"
#include "server/game/match/Matchmaker.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/relay/RelayHost.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/Migrations.hpp"

namespace fs = std::filesystem;

// The order of the members matters: the constructor fills them by position, and they are destroyed
// from the last to the first.
struct ServerHost::Impl {
    boost::asio::io_context& io;
    ServerClock* externalClock;
    std::unique_ptr<SystemServerClock> systemClock;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<Database> database;
    std::unique_ptr<NakamaServer> nakama;
    std::unique_ptr<GameModule> game;
    std::unique_ptr<Matchmaker> matchmaker;
    // Outlives Stop while it sees its peers off; goes before the clock its timers are on.
    std::unique_ptr<RelayHost> relay;
    uint16_t port = 0;

    // One of the two is there for the host's whole life, since the constructor makes systemClock
    // exactly when no clock was passed in.
    ServerClock& Clock() { return externalClock ? *externalClock : *systemClock; }
};

ServerHost::ServerHost(boost::asio::io_context& io, ServerClock* clock)
    : _impl(std::make_unique<Impl>(
          Impl{io, clock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0})) {
    if (!clock) _impl->systemClock = std::make_unique<SystemServerClock>(io);
}

// Stop keeps the relay object so that it can drain; here it goes with Impl right after, whether or
// not it has finished.
ServerHost::~ServerHost() { Stop(); }

bool ServerHost::IsLoopback(const std::string& host) { return Address::IsLoopback(host); }

std::optional<uint16_t> ServerHost::Start(const ServerHostSettings& settings, std::string& error) {
    Impl& s = *_impl;
    if (s.nakama) {
        error = "the server is already running";
        return std::nullopt;
    }
    // A relay from an earlier run may still be draining. It is dropped here, even if this Start
    // then fails.
    s.relay.reset();
    // Beyond loopback a single default key is enough to refuse; on loopback both may stay as they
    // are.
    if (!IsLoopback(settings.nakama.host) && (settings.nakama.serverKey == NakamaSettings::DefaultServerKey ||
                                              settings.storeKey == ServerHostSettings::DefaultStoreKey)) {
        error = "refusing to listen on " + settings.nakama.host +
                " with a default server key or store key: set both to secrets of your own";
        return std::nullopt;
    }
    if (settings.nakama.dataDir.empty()) {
        error = "the server needs a data folder";
        return std::nullopt;
    }
    // The folder is claimed before the database is opened, so the file is not touched while
    // another server holds the folder.
    s.folder = DataFolder::Claim(settings.nakama.dataDir, error);
    if (!s.folder) return std::nullopt;
    fs::path file = settings.nakama.dataDir / DatabaseFile;
    s.database = Database::Open(file, error, BusyTimeoutMillis);
    std::string problem;
    if (s.database && !s.database->CheckIntegrity(problem)) {
        error = "the database " + file.string() + " is damaged (" + problem + "): restore it from a backup";
        s.database.reset();
    }
    // A damaged database was reset just above, so it ends here too: the first test skips the
    // migrations and the error keeps its text about the damage.
    if (!s.database || !Migrations::Apply(*s.database, Migrations::Schema(), error)) {
        s.database.reset();
        s.folder.reset();
        return std::nullopt;
    }
    try {
        // No matchmaker of this run exists yet, so each seat found now was held by an earlier run.
        // Later, this would also pay back races that are still being set up.
        if (int refunded = MatchStore(*s.database).RefundUnstartedRaces())
            Log::Info("gave back the price of {} seats in races that never started", refunded);
    } catch (const StorageError& e) {
        error = std::string("cannot give back the prices of unstarted races: ") + e.what();
        s.database.reset();
        s.folder.reset();
        return std::nullopt;
    }
    // The front comes first because the game and the matchmaker register their procedures on it.
    // It starts listening only after both have done so, so no request can come before its
    // procedure is known.
    s.nakama = std::make_unique<NakamaServer>(s.io, s.Clock(), *s.database, settings.nakama);
    s.game = std::make_unique<GameModule>(*s.database, s.Clock(), GameContent::Builtin(), settings.storeKey);
    s.game->Register(s.nakama->Rpcs());
    s.matchmaker = std::make_unique<Matchmaker>(*s.database, GameContent::Builtin(), s.nakama->Matches());
    s.matchmaker->Register(s.nakama->Rpcs());
    auto port = s.nakama->Start(error);
    if (!port) {
        Stop();
        return std::nullopt;
    }
    // Passes the port that was really bound, as the one in the settings may be 0.
    if (!StartRelay(settings, *port, error)) {
        Stop();
        return std::nullopt;
    }
    s.port = *port;
    return port;
}

bool ServerHost::StartRelay(const ServerHostSettings& settings, uint16_t httpPort, std::string& error) {
    Impl& s = *_impl;
    RelayAccess access;
    access.sessionKey = s.nakama->SessionKey();
    // Asked only while the server runs: after Stop nobody is seated.
    access.isSeated = [impl = &s](const std::string& matchId, const std::string& userId) {
        // Looks the matchmaker up on each call instead of keeping a pointer to it, because Stop
        // destroys it while the relay lives on. Impl itself outlives the relay, which is its
        // member.
        return impl->matchmaker && impl->matchmaker->IsSeated(matchId, userId);
    };
    // Under a manual clock the sessions' clocks run on it too, so tests and an embedding game
    // keep the relay in virtual time; otherwise on the steady clock.
    std::function<int64_t()> micros;
    // 1500 ms becomes 1500000 µs, so under a manual clock the relay's time moves in steps of whole
    // milliseconds.
    if (s.externalClock) micros = [clock = s.externalClock] { return clock->NowMillis() * 1000; };
    s.relay =
        std::make_unique<RelayHost>(s.Clock(), settings.relay, std::move(access), std::move(micros), &s.io);
    // Unset and 0 differ: unset follows the HTTP port, while 0 goes through as a request for any
    // free port.
    uint16_t wanted = settings.relayPort.value_or(httpPort);
    auto relayPort = s.relay->Start(settings.nakama.host, wanted, error);
    // Falls back only if both numbers were left open. If HTTP asked for 0 and got 40000, a taken
    // UDP 40000 leads to a second try; with a fixed HTTP port or a fixed relay port the failure
    // stands.
    if (!relayPort && !settings.relayPort && settings.nakama.port == 0) {
        // The HTTP number was the system's pick, so nothing expects the relay on it.
        Log::Warning("UDP port {} is taken; the relay takes a free port instead", wanted);
        error.clear();
        relayPort = s.relay->Start(settings.nakama.host, 0, error);
    }
    return relayPort.has_value();
}

// The relay is told first, while the other parts still exist. The front goes before the matchmaker
// and the game whose procedures it carries, the database after its users, and the folder last, so
// that nobody else can claim it while the file is open. Calling it again, or after a Start that
// failed halfway, is fine: parts that are not there are skipped.
void ServerHost::Stop() {
    Impl& s = *_impl;
    if (s.relay) s.relay->Stop();
    if (s.nakama) s.nakama->Stop();
    s.nakama.reset();
    s.matchmaker.reset();
    s.game.reset();
    s.database.reset();
    s.folder.reset();
    s.port = 0;
}

bool ServerHost::Running() const { return _impl->nakama != nullptr; }
bool ServerHost::Draining() const { return !Running() && _impl->relay && _impl->relay->Running(); }
uint16_t ServerHost::Port() const { return _impl->port; }
uint16_t ServerHost::RelayPort() const { return _impl->relay ? _impl->relay->Port() : 0; }
// Valid from a successful Start until the next Start, thus also after Stop; before the first Start
// there is no relay to refer to.
RelayHost& ServerHost::Relay() { return *_impl->relay; }
// Valid only while Running: Stop destroys the front.
NakamaServer& ServerHost::Nakama() { return *_impl->nakama; }
ServerClock& ServerHost::Clock() { return _impl->Clock(); }
