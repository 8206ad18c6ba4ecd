/*
 * Keeps the database schema as numbered SQL scripts and brings a database up to the newest one.
 * Apply reads the version stored in the database, runs the later scripts in list order, and stores
 * each number in the same transaction as the tables it stands for. The CREATE statements have no
 * IF NOT EXISTS, so a script run twice would fail on its own tables; the stored version is what
 * prevents that.
 */
#include "server/storage/Migrations.hpp"

#include <fmt/format.h>

#include "server/storage/Database.hpp"

namespace {
// Times are whole Unix seconds; ids are lower-case UUID text. STRICT keeps every column to its type.
constexpr std::string_view kAccounts = R"sql(
CREATE TABLE users (
    id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL DEFAULT '',
    lang_tag TEXT NOT NULL DEFAULT 'en',
    metadata TEXT NOT NULL DEFAULT '{}',
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL
) STRICT;
CREATE TABLE user_devices (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id)
) STRICT;
CREATE INDEX user_devices_user_id ON user_devices(user_id);
)sql";

// The primary keys carry rules: a transaction_id can be stored once, and a player has one count
// per obstacle. idle_claims has its own id instead, so a player can have many claims.
constexpr std::string_view kGame = R"sql(
CREATE TABLE profiles (
    user_id TEXT PRIMARY KEY REFERENCES users(id),
    name TEXT NOT NULL,
    coin INTEGER NOT NULL,
    gem INTEGER NOT NULL,
    xp INTEGER NOT NULL,
    level INTEGER NOT NULL,
    sign_up_date INTEGER NOT NULL,
    last_online INTEGER NOT NULL,
    last_idle_coin_claim INTEGER NOT NULL,
    client_store TEXT NOT NULL,
    client_version TEXT NOT NULL,
    idle_coin_count INTEGER NOT NULL,
    language TEXT NOT NULL
) STRICT;
CREATE TABLE owned_obstacles (
    user_id TEXT NOT NULL REFERENCES users(id),
    obstacle_id INTEGER NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY (user_id, obstacle_id)
) STRICT;
CREATE TABLE game_maps (
    user_id TEXT PRIMARY KEY REFERENCES users(id),
    obstacles TEXT NOT NULL,
    positive_score INTEGER NOT NULL DEFAULT 0,
    negative_score INTEGER NOT NULL DEFAULT 0,
    played_count INTEGER NOT NULL DEFAULT 0,
    update_time INTEGER NOT NULL
) STRICT;
CREATE TABLE purchases (
    transaction_id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    product_id TEXT NOT NULL,
    store TEXT NOT NULL,
    rewards TEXT NOT NULL,
    create_time INTEGER NOT NULL
) STRICT;
CREATE TABLE idle_claims (
    id INTEGER PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    claim_time INTEGER NOT NULL,
    coins INTEGER NOT NULL
) STRICT;
CREATE INDEX idle_claims_user_id ON idle_claims(user_id);
)sql";

// The price each player paid for a seat in a race that has not started yet, kept until the
// race starts or the price is given back, so that a crash never keeps it. cost_id is the
// resource's number.
constexpr std::string_view kRaceSeats = R"sql(
CREATE TABLE race_seats (
    match_id TEXT NOT NULL,
    user_id TEXT NOT NULL REFERENCES users(id),
    cost_id INTEGER NOT NULL,
    cost_amount INTEGER NOT NULL,
    PRIMARY KEY (match_id, user_id)
) STRICT;
)sql";
}  // namespace

// Apply takes the last entry as the newest version, so versions must rise through the list. Add a
// change as a new step at the end: a database past a version never runs that script again.
const std::vector<Migrations::Step>& Migrations::Schema() {
    static const std::vector<Step> steps{{1, kAccounts}, {2, kGame}, {3, kRaceSeats}};
    return steps;
}

// SQLite reports 0 where user_version was never set, so a new database is older than step 1.
int Migrations::CurrentVersion(Database& database) {
    Statement version = database.Prepare("PRAGMA user_version");
    return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

// With Schema's three steps, a database at version 1 skips the first, runs 2 and 3 and ends at 3.
// If step 3 fails, step 2 stays committed and the next call begins at 3.
bool Migrations::Apply(Database& database, const std::vector<Step>& steps, std::string& error) {
    try {
        int current = CurrentVersion(database);
        int newest = steps.empty() ? 0 : steps.back().version;
        // Equal versions pass and run nothing. An empty list counts as version 0.
        if (current > newest) {
            error = fmt::format("the database has schema version {}, newer than this server's {}", current,
                                newest);
            return false;
        }
        for (const Step& step : steps) {
            if (step.version <= current) continue;
            Transaction transaction(database);
            database.ExecuteScript(step.sql);
            // The version is a number of ours, never outside text.
            database.ExecuteScript(fmt::format("PRAGMA user_version = {}", step.version));
            transaction.Commit();
            current = step.version;
        }
        return true;
    } catch (const StorageError& e) {
        // Only StorageError becomes a reason; other exceptions reach the caller.
        error = e.what();
        return false;
    }
}
