#include "server/game/ServerHost.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/Log.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/GameModule.hpp"
#include "server/game/match/Matchmaker.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/ServerKeys.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/Migrations.hpp"

namespace {
namespace fs = std::filesystem;

// An exclusive lock on the data folder for as long as the server runs on it, so that a second
// server on the same folder is refused instead of fighting over the database.
class FolderLock {
public:
    ~FolderLock() {
        if (_fd >= 0) ::close(_fd);  // releases the lock
    }
    bool Acquire(const fs::path& folder, std::string& error) {
        fs::path file = folder / ServerHost::LockFile;
        _fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_fd < 0) {
            error = "cannot open " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
            int failure = errno;
            std::string holder;
            std::ifstream(file) >> holder;
            ::close(_fd);
            _fd = -1;
            error = failure == EWOULDBLOCK
                        ? "the data folder " + folder.string() + " is in use by another racer-server" +
                              (holder.empty() ? std::string() : " (process " + holder + ")") + "; stop it first"
                        : "cannot lock " + file.string() + ": " + std::strerror(failure);
            return false;
        }
        std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(_fd, 0) != 0 || ::pwrite(_fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
            Log::Warning("could not note this process in {}", file.string());
        return true;
    }

private:
    int _fd = -1;
};

// A missing or empty database is only created in a new folder: next to the keys of a server
// that ran here, it means the accounts were lost, and starting afresh would hide that.
bool CheckDatabaseFile(const fs::path& folder, std::string& error) {
    fs::path database = folder / ServerHost::DatabaseFile;
    std::error_code ec;
    bool present = fs::exists(database, ec);
    uintmax_t size = present ? fs::file_size(database, ec) : 0;
    if (ec) {
        error = "cannot read " + database.string() + ": " + ec.message();
        return false;
    }
    if (size > 0) return true;
    fs::path wal = database;
    wal += "-wal";
    bool used = fs::exists(folder / ServerKeys::FileName, ec) || fs::exists(wal, ec);
    if (!used) return true;
    error = "the database " + database.string() + (present ? " is empty" : " is missing") +
            " but the folder holds a server's keys: restore the database from a backup, or move the folder "
            "away to start a new server";
    return false;
}
}  // namespace

struct ServerHost::Impl {
    boost::asio::io_context& io;
    ServerClock* externalClock;
    std::unique_ptr<SystemServerClock> systemClock;
    std::unique_ptr<FolderLock> lock;
    std::unique_ptr<Database> database;
    std::unique_ptr<NakamaServer> nakama;
    std::unique_ptr<GameModule> game;
    std::unique_ptr<Matchmaker> matchmaker;
    uint16_t port = 0;

    ServerClock& Clock() { return externalClock ? *externalClock : *systemClock; }
};

ServerHost::ServerHost(boost::asio::io_context& io, ServerClock* clock)
    : _impl(std::make_unique<Impl>(Impl{io, clock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0})) {
    if (!clock) _impl->systemClock = std::make_unique<SystemServerClock>(io);
}

ServerHost::~ServerHost() { Stop(); }

bool ServerHost::IsLoopback(const std::string& host) {
    if (host == "localhost") return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

std::optional<uint16_t> ServerHost::Start(const ServerHostSettings& settings, std::string& error) {
    Impl& s = *_impl;
    if (s.nakama) {
        error = "the server is already running";
        return std::nullopt;
    }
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
    const fs::path& folder = settings.nakama.dataDir;
    std::error_code ec;
    fs::create_directories(folder, ec);
    s.lock = std::make_unique<FolderLock>();
    if (!s.lock->Acquire(folder, error) || !CheckDatabaseFile(folder, error)) {
        s.lock.reset();
        return std::nullopt;
    }
    fs::path file = folder / DatabaseFile;
    s.database = Database::Open(file, error, BusyTimeoutMillis);
    std::string problem;
    if (s.database && !s.database->CheckIntegrity(problem)) {
        error = "the database " + file.string() + " is damaged (" + problem + "): restore it from a backup";
        s.database.reset();
    }
    if (!s.database || !Migrations::Apply(*s.database, Migrations::Schema(), error)) {
        s.database.reset();
        s.lock.reset();
        return std::nullopt;
    }
    try {
        if (int refunded = MatchStore(*s.database).RefundUnstartedRaces())
            Log::Info("gave back the price of {} seats in races that never started", refunded);
    } catch (const StorageError& e) {
        error = std::string("cannot give back the prices of unstarted races: ") + e.what();
        s.database.reset();
        s.lock.reset();
        return std::nullopt;
    }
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
    s.port = *port;
    return port;
}

void ServerHost::Stop() {
    Impl& s = *_impl;
    if (s.nakama) s.nakama->Stop();
    s.nakama.reset();
    s.matchmaker.reset();
    s.game.reset();
    s.database.reset();
    s.lock.reset();
    s.port = 0;
}

bool ServerHost::Running() const { return _impl->nakama != nullptr; }
uint16_t ServerHost::Port() const { return _impl->port; }
NakamaServer& ServerHost::Nakama() { return *_impl->nakama; }
ServerClock& ServerHost::Clock() { return _impl->Clock(); }
