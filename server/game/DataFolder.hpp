#pragma once
#include <filesystem>
#include <memory>
#include <string>

// The server's data folder, claimed for as long as one server runs on it: an exclusive lock,
// so that a second server on the folder is refused instead of fighting over the database,
// and the check that a folder which had a database still has it.
class DataFolder {
public:
    // Creates the folder when absent, locks it and checks its database file; nothing with the
    // reason when another server holds it or its database was lost.
    static std::unique_ptr<DataFolder> Claim(const std::filesystem::path& folder, std::string& error);
    ~DataFolder();  // releases the lock
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // Held locked (flock) while a server runs on the folder; it names the server's process.
    static constexpr const char* LockFile = "racer-server.lock";

private:
    explicit DataFolder(int lockFd) : _lockFd(lockFd) {}
    int _lockFd;
};
