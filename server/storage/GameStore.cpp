/*
 * Stores a player's profile, owned obstacles, map, purchases and idle claims, keyed by user id
 * except for purchases, which are looked up by transaction id. Each public method prepares one
 * statement, binds its values and runs it or reads the result into a record. None of them opens a
 * transaction, so a caller that needs several changes to succeed or fail together has to hold a
 * Transaction around the calls. Database failures pass through as StorageError.
 */
#include "server/storage/GameStore.hpp"

#include <charconv>

#include "server/storage/Database.hpp"

namespace {
// The order is shared by FindProfile, InsertProfile and BindProfile. Result columns count from 0
// and parameters from 1, so coin is column 2 when read and ?3 when written.
constexpr const char* kProfileColumns =
    "user_id, name, coin, gem, xp, level, sign_up_date, last_online, last_idle_coin_claim, client_store, "
    "client_version, idle_coin_count, language";

// A map's obstacle indices are kept as comma-separated decimal text.
std::string JoinIndices(const std::vector<int>& indices) {
    // The indices 4, 12 and 7 become "4,12,7"; an empty list becomes empty text, which
    // SplitIndices turns back into an empty list.
    std::string text;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(indices[i]);
    }
    return text;
}

// Keeps the order and skips pieces that do not start with a number or do not fit an int: "4,x,7"
// gives 4 and 7.
std::vector<int> SplitIndices(std::string_view text) {
    std::vector<int> out;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        int value = 0;
        if (std::from_chars(piece.data(), piece.data() + piece.size(), value).ec == std::errc())
            out.push_back(value);
        // No comma means this was the last piece; without the break, adding 1 to npos would wrap
        // to 0 and the loop would never end.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Serves both the insert and the update, so the update's placeholders keep this numbering, with ?1
// as the user id in its WHERE clause.
void BindProfile(Statement& s, const ProfileRecord& p) {
    s.Bind(1, p.userId).Bind(2, p.name).Bind(3, p.coin).Bind(4, p.gem).Bind(5, p.xp).Bind(6, p.level);
    s.Bind(7, p.signUpDate).Bind(8, p.lastOnline).Bind(9, p.lastIdleCoinClaim).Bind(10, p.clientStore);
    s.Bind(11, p.clientVersion).Bind(12, p.idleCoinCount).Bind(13, p.language);
}
}  // namespace

std::optional<ProfileRecord> GameStore::FindProfile(std::string_view userId) {
    static const std::string sql =
        std::string("SELECT ") + kProfileColumns + " FROM profiles WHERE user_id = ?1";
    Statement q = _database.Prepare(sql);
    q.Bind(1, userId);
    if (!q.Step()) return std::nullopt;
    return ProfileRecord{q.Text(0), q.Text(1), q.Int(2),  q.Int(3),   q.Int(4),  q.Int(5),  q.Int(6),
                         q.Int(7),  q.Int(8),  q.Text(9), q.Text(10), q.Int(11), q.Text(12)};
}

void GameStore::InsertProfile(const ProfileRecord& profile) {
    static const std::string sql = std::string("INSERT INTO profiles (") + kProfileColumns +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
    Statement s = _database.Prepare(sql);
    BindProfile(s, profile);
    s.Run();
}

// Overwrites every column but the user id, so the caller passes a complete record. An unknown user
// id matches no row and raises no error.
void GameStore::UpdateProfile(const ProfileRecord& profile) {
    Statement s = _database.Prepare(
        "UPDATE profiles SET name = ?2, coin = ?3, gem = ?4, xp = ?5, level = ?6, sign_up_date = ?7, "
        "last_online = ?8, last_idle_coin_claim = ?9, client_store = ?10, client_version = ?11, "
        "idle_coin_count = ?12, language = ?13 WHERE user_id = ?1");
    BindProfile(s, profile);
    s.Run();
}

// A user without obstacles gets an empty map.
std::map<int, int> GameStore::Obstacles(std::string_view userId) {
    Statement q = _database.Prepare(
        "SELECT obstacle_id, count FROM owned_obstacles WHERE user_id = ?1 ORDER BY obstacle_id");
    q.Bind(1, userId);
    std::map<int, int> out;
    while (q.Step()) out[static_cast<int>(q.Int(0))] = static_cast<int>(q.Int(1));
    return out;
}

// Sets the count rather than adding to it: storing 3 and then 5 for the same obstacle leaves 5. A
// count of 0 keeps its row.
void GameStore::SetObstacle(std::string_view userId, int obstacleId, int count) {
    Statement s = _database.Prepare(
        "INSERT INTO owned_obstacles (user_id, obstacle_id, count) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (user_id, obstacle_id) DO UPDATE SET count = excluded.count");
    s.Bind(1, userId).Bind(2, int64_t{obstacleId}).Bind(3, int64_t{count}).Run();
}

// Nullopt means no map was stored, unlike a stored map with an empty obstacle list.
std::optional<GameMapRecord> GameStore::FindMap(std::string_view userId) {
    Statement q = _database.Prepare(
        "SELECT obstacles, positive_score, negative_score, played_count, update_time FROM game_maps WHERE "
        "user_id = ?1");
    q.Bind(1, userId);
    if (!q.Step()) return std::nullopt;
    return GameMapRecord{SplitIndices(q.Text(0)), q.Int(1), q.Int(2), q.Int(3), q.Int(4)};
}

// Replacing a map changes only its obstacles and update time, so the scores and played count carry
// over. A new row gets those from the table's defaults.
void GameStore::UpsertMap(std::string_view userId, const std::vector<int>& obstacles, int64_t now) {
    Statement s = _database.Prepare(
        "INSERT INTO game_maps (user_id, obstacles, update_time) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (user_id) DO UPDATE SET obstacles = excluded.obstacles, update_time = "
        "excluded.update_time");
    s.Bind(1, userId).Bind(2, JoinIndices(obstacles)).Bind(3, now).Run();
}

std::optional<PurchaseRecord> GameStore::FindPurchase(std::string_view transactionId) {
    Statement q = _database.Prepare(
        "SELECT transaction_id, user_id, product_id, store, rewards, create_time FROM purchases WHERE "
        "transaction_id = ?1");
    q.Bind(1, transactionId);
    if (!q.Step()) return std::nullopt;
    return PurchaseRecord{q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Int(5)};
}

// A plain insert with no conflict clause: a row that breaks a constraint of the table throws
// instead of replacing the earlier purchase.
void GameStore::InsertPurchase(const PurchaseRecord& p) {
    Statement s = _database.Prepare(
        "INSERT INTO purchases (transaction_id, user_id, product_id, store, rewards, create_time) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.Bind(1, p.transactionId).Bind(2, p.userId).Bind(3, p.productId).Bind(4, p.store).Bind(5, p.rewards);
    s.Bind(6, p.createTime).Run();
}

// Adds a row for the claim and leaves the profile alone; its coins and last claim time change only
// through UpdateProfile.
void GameStore::RecordIdleClaim(std::string_view userId, int64_t time, int64_t coins) {
    Statement s =
        _database.Prepare("INSERT INTO idle_claims (user_id, claim_time, coins) VALUES (?1, ?2, ?3)");
    s.Bind(1, userId).Bind(2, time).Bind(3, coins).Run();
}

int64_t GameStore::IdleClaimCount(std::string_view userId) {
    Statement q = _database.Prepare("SELECT COUNT(*) FROM idle_claims WHERE user_id = ?1");
    q.Bind(1, userId);
    // COUNT yields a row even when nothing matches, so a user without claims gets 0 from the query
    // itself.
    return q.Step() ? q.Int(0) : 0;
}
