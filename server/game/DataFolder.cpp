#include "server/game/DataFolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/Log.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/ServerKeys.hpp"

namespace fs = std::filesystem;

namespace {
// A missing or empty database is only created in a new folder: next to the keys of a server
// that ran here (or a leftover write-ahead log), it means the accounts were lost, and
// starting afresh would hide that.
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

std::unique_ptr<DataFolder> DataFolder::Claim(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::path file = folder / LockFile;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // Owned from here, so that every refusal below releases the lock again.
    std::unique_ptr<DataFolder> claimed(new DataFolder(fd));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int failure = errno;
        std::string holder;
        std::ifstream(file) >> holder;
        error = failure == EWOULDBLOCK
                    ? "the data folder " + folder.string() + " is in use by another racer-server" +
                          (holder.empty() ? std::string() : " (process " + holder + ")") + "; stop it first"
                    : "cannot lock " + file.string() + ": " + std::strerror(failure);
        return nullptr;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        Log::Warning("could not note this process in {}", file.string());
    if (!CheckDatabaseFile(folder, error)) return nullptr;
    return claimed;
}

DataFolder::~DataFolder() { ::close(_lockFd); }
