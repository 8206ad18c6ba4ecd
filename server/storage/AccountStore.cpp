/*
 * Finds user accounts in SQLite by id, username or linked device, and creates an account with its
 * device link on a device's first login. The lookups differ only in their SQL: each hands FindOne
 * a statement with the single parameter ?1, and the first row becomes an AccountRecord by column
 * position. Creation runs its checks and both inserts inside one Transaction, so a failure between
 * the inserts leaves neither row behind.
 */
#include "server/storage/AccountStore.hpp"

#include "server/storage/Database.hpp"

namespace {
// The order matters: ReadAccount reads by position, so this list, the one spelled out in
// FindByDevice and the fields of AccountRecord must change together.
constexpr std::string_view kColumns =
    "id, username, display_name, lang_tag, metadata, create_time, update_time";

AccountRecord ReadAccount(const Statement& row) {
    return AccountRecord{row.Text(0), row.Text(1), row.Text(2), row.Text(3),
                         row.Text(4), row.Int(5),  row.Int(6)};
}
}  // namespace

// Reads at most one row. The record owns copies of the text, so it outlives the statement, which
// goes back to the cache on return.
std::optional<AccountRecord> AccountStore::FindOne(std::string_view sql, std::string_view key) {
    Statement query = _database.Prepare(sql);
    query.Bind(1, key);
    if (!query.Step()) return std::nullopt;
    return ReadAccount(query);
}

std::optional<AccountRecord> AccountStore::FindById(std::string_view userId) {
    static const std::string sql =
        std::string("SELECT ") + std::string(kColumns) + " FROM users WHERE id = ?1";
    return FindOne(sql, userId);
}

std::optional<AccountRecord> AccountStore::FindByUsername(std::string_view username) {
    static const std::string sql =
        std::string("SELECT ") + std::string(kColumns) + " FROM users WHERE username = ?1";
    return FindOne(sql, username);
}

std::optional<AccountRecord> AccountStore::FindByDevice(std::string_view deviceId) {
    static const std::string sql =
        "SELECT u.id, u.username, u.display_name, u.lang_tag, u.metadata, u.create_time, u.update_time "
        "FROM user_devices d JOIN users u ON u.id = d.user_id WHERE d.id = ?1";
    return FindOne(sql, deviceId);
}

bool AccountStore::UsernameExists(std::string_view username) {
    Statement query = _database.Prepare("SELECT 1 FROM users WHERE username = ?1");
    query.Bind(1, username);
    return query.Step();
}

AccountStore::DeviceLogin AccountStore::FindOrCreateByDevice(
    std::string_view deviceId, std::string_view username, std::string_view newUserId, int64_t now,
    const std::function<std::string()>& makeUsername) {
    if (auto existing = FindByDevice(deviceId)) return {Outcome::Existing, *existing};
    // Takes the write lock at once, so the answers of the checks below still hold when the inserts
    // run. The early returns below skip Commit and so roll back, with nothing written yet.
    Transaction transaction(_database);
    // Looked up again under the write lock: another login of this device may have won the race.
    if (auto existing = FindByDevice(deviceId)) return {Outcome::Existing, *existing};
    std::string name(username);
    if (name.empty()) {
        // Ends only when makeUsername yields a free name, and holds the write lock meanwhile.
        do {
            name = makeUsername();
        } while (UsernameExists(name));
    } else if (UsernameExists(name)) {
        return {Outcome::UsernameTaken, {}};
    }
    AccountRecord account{std::string(newUserId), name, "", "en", "{}", now, now};
    Statement insertUser = _database.Prepare(
        "INSERT INTO users (id, username, display_name, lang_tag, metadata, create_time, update_time) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insertUser.Bind(1, account.id)
        .Bind(2, account.username)
        .Bind(3, account.displayName)
        .Bind(4, account.langTag);
    insertUser.Bind(5, account.metadata).Bind(6, account.createTime).Bind(7, account.updateTime).Run();
    // The users row goes in first because this row points to it through user_id, and FindByDevice
    // joins the two.
    Statement insertDevice = _database.Prepare("INSERT INTO user_devices (id, user_id) VALUES (?1, ?2)");
    insertDevice.Bind(1, deviceId).Bind(2, account.id).Run();
    transaction.Commit();
    return {Outcome::Created, account};
}
