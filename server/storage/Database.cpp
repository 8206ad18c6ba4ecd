/*
 * Wraps one SQLite connection: Open configures it, Prepare lends out Statement handles, and a
 * handle's destructor gives its statement back to the cache or finalizes it. Callers bind
 * parameters, call Step until it returns false, and read columns while it returns true. Failures
 * to prepare, bind, step or run a script are thrown as StorageError, which Open and CheckIntegrity
 * turn into text for their callers. Statements and transactions refer to their Database, so they
 * must end before it does.
 */
#include "server/storage/Database.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <system_error>

Statement::Statement(Database& database, sqlite3_stmt* statement, bool cached)
    : _database(&database), _statement(statement), _cached(cached) {}

// Emptying the source leaves one handle responsible for the statement; otherwise both destructors
// would return or finalize it.
Statement::Statement(Statement&& other) noexcept
    : _database(other._database), _statement(other._statement), _cached(other._cached) {
    other._statement = nullptr;
}

Statement::~Statement() {
    if (!_statement) return;
    if (_cached) {
        _database->Return(_statement);
    } else {
        sqlite3_finalize(_statement);
    }
}

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK) _database->Fail("bind");
    return *this;
}

// The length is passed along, so the view needs no terminating zero. SQLITE_TRANSIENT makes SQLite
// copy the text during the call, so a temporary string may be gone before Step runs.
Statement& Statement::Bind(int index, std::string_view value) {
    if (sqlite3_bind_text(_statement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        _database->Fail("bind");
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK) _database->Fail("bind");
    return *this;
}

// Column values belong to the current row, so read them before the next call. Fail throws, hence
// no return after it.
bool Statement::Step() {
    int rc = sqlite3_step(_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    _database->Fail("step");
}

void Statement::Run() {
    while (Step()) {
    }
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(_statement, column); }

// SQL NULL comes back as an empty string; IsNull tells the two apart. The text is fetched before
// its byte count because fetching may convert the value and so change its length.
std::string Statement::Text(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(_statement, column)));
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }

std::unique_ptr<Database> Database::Open(const std::filesystem::path& file, std::string& error,
                                         int busyTimeoutMillis) {
    std::error_code ec;
    // A failure here is not reported on its own: opening the file below then fails and supplies
    // the reason.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = fmt::format("cannot open {}: {}", file.string(),
                            handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        // Its message is read first, as it belongs to the handle.
        sqlite3_close(handle);
        return nullptr;
    }
    std::unique_ptr<Database> database(new Database(handle));
    try {
        // Another connection to the file may hold the write lock for a moment.
        sqlite3_busy_timeout(handle, busyTimeoutMillis);
        database->ExecuteScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        // SQLite does not raise an error when it cannot switch to write-ahead logging but keeps
        // the former mode, so the mode is read back.
        Statement mode = database->Prepare("PRAGMA journal_mode");
        if (!mode.Step() || mode.Text(0) != "wal") {
            error = fmt::format("{} does not support write-ahead logging", file.string());
            return nullptr;
        }
    } catch (const StorageError& e) {
        error = fmt::format("{}: {}", file.string(), e.what());
        return nullptr;
    }
    return database;
}

Database::Database(sqlite3* handle) : _handle(handle) {}

Database::~Database() {
    // Cached statements go first, since sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    for (auto& [sql, entry] : _cache) sqlite3_finalize(entry.statement);
    sqlite3_close(_handle);
}

// The SQL text is the cache key. The first use of a text creates its entry, and later uses take
// the same statement if it is free. If a loop over a query prepares the same text again, the inner
// handle gets a second statement, which its destructor finalizes.
Statement Database::Prepare(std::string_view sql) {
    auto it = _cache.find(std::string(sql));
    if (it != _cache.end() && !it->second.inUse) {
        it->second.inUse = true;
        return Statement(*this, it->second.statement, true);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(_handle, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        Fail(fmt::format("prepare {}", sql));
    if (it == _cache.end()) {
        _cache.emplace(std::string(sql), CacheEntry{statement, true});
        return Statement(*this, statement, true);
    }
    // The cached copy is busy (a query inside another query's loop): this one is used once.
    return Statement(*this, statement, false);
}

void Database::Return(sqlite3_stmt* statement) {
    // The reset also ends a query left before its last row, as after a lookup that steps once;
    // unreset, it could keep its read transaction open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    auto it = _cache.find(sqlite3_sql(statement));
    if (it != _cache.end() && it->second.statement == statement) it->second.inUse = false;
}

// Runs several statements separated by semicolons. The copy supplies the terminating zero that
// sqlite3_exec needs and a view may lack.
void Database::ExecuteScript(std::string_view sql) {
    char* message = nullptr;
    if (sqlite3_exec(_handle, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(_handle);
        sqlite3_free(message);
        throw StorageError(fmt::format("database: {}", text));
    }
}

bool Database::CheckIntegrity(std::string& problem) {
    try {
        Statement check = Prepare("PRAGMA quick_check");
        std::string found;
        while (check.Step()) {
            std::string line = check.Text(0);
            if (line == "ok") continue;
            if (!found.empty()) found += "; ";
            found += line;
            // Enough to describe the damage; a badly broken file could report many more lines.
            if (found.size() > 300) break;
        }
        if (found.empty()) return true;
        problem = found;
    } catch (const StorageError& e) {
        problem = e.what();
    }
    return false;
}

int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(_handle); }
int Database::Changes() const { return sqlite3_changes(_handle); }
// SQLite leaves autocommit mode from BEGIN until COMMIT or ROLLBACK.
bool Database::InTransaction() const { return sqlite3_get_autocommit(_handle) == 0; }

void Database::Fail(std::string_view what) const {
    throw StorageError(fmt::format("database {}: {}", what, sqlite3_errmsg(_handle)));
}

// If BEGIN throws, the object was never constructed, so its destructor does not run and no
// ROLLBACK is sent.
Transaction::Transaction(Database& database) : _database(database) {
    _database.ExecuteScript("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (_done) return;
    try {
        _database.ExecuteScript("ROLLBACK");
    } catch (const StorageError&) {
        // SQLite already rolled back after the failure that brought us here.
    }
}

void Transaction::Commit() {
    _database.ExecuteScript("COMMIT");
    // Reached only when COMMIT succeeded; if it threw, the destructor still tries to roll back.
    _done = true;
}
