#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A failure of the database itself (disk, corruption, a broken query); callers answer it as an
// internal error, never as the player's fault.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database;

// One use of a prepared statement. Values only ever reach SQLite as bound parameters; the
// statement goes back to its database's cache, reset and unbound, when this handle ends.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view value);
    Statement& BindNull(int index);

    // True while a row is available; false once the statement has run to its end.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    friend class Database;
    Statement(Database& database, sqlite3_stmt* statement, bool cached);
    Database* _database;
    sqlite3_stmt* _statement;
    bool _cached;
};

// The server's SQLite database: write-ahead logging, full synchronous commits (an answered
// write survives a crash of the process or the machine), foreign keys, and a statement cache.
class Database {
public:
    // Opens or creates the file; nullptr and a reason when that fails. A write that finds
    // another connection holding the write lock waits at most busyTimeoutMillis, then fails.
    static std::unique_ptr<Database> Open(const std::filesystem::path& file, std::string& error,
                                          int busyTimeoutMillis = DefaultBusyTimeoutMillis);
    static constexpr int DefaultBusyTimeoutMillis = 5000;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Statement Prepare(std::string_view sql);
    // Fixed statements only (schema, pragmas): never text that came from outside.
    void ExecuteScript(std::string_view sql);
    // Reads every page of the file (PRAGMA quick_check); false with what is wrong when a page
    // is damaged.
    bool CheckIntegrity(std::string& problem);
    int64_t LastInsertRowId() const;
    int Changes() const;
    bool InTransaction() const;

private:
    friend class Statement;
    explicit Database(sqlite3* handle);
    void Return(sqlite3_stmt* statement);
    [[noreturn]] void Fail(std::string_view what) const;

    struct CacheEntry {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    sqlite3* _handle;
    std::unordered_map<std::string, CacheEntry> _cache;
};

// A write transaction (BEGIN IMMEDIATE, so two writers never deadlock on an upgrade). Rolled
// back unless committed; transactions do not nest.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& _database;
    bool _done = false;
};
