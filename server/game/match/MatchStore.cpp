/*
 * Keeps the money side of races in the database and picks their maps. A price taken by Charge is
 * recorded by HoldSeat as a row in race_seats, and the row ends in one of two ways: a refund pays
 * it back and deletes it, or ReleaseSeats deletes it without paying. A row that is still there
 * therefore means a price still owed. Charge and HoldSeat open no transaction of their own, so the
 * caller must wrap them in one for both to take effect together.
 */
#include "server/game/match/MatchStore.hpp"

#include <algorithm>
#include <climits>

#include "base/Log.hpp"
#include "rules/Map.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"

namespace {
// The sum is made in 64 bits and then cut to what an int32 holds: 2147483647 + 5 stays 2147483647,
// and a negative result becomes 0.
int64_t Capped(int64_t value) { return std::clamp<int64_t>(value, 0, INT32_MAX); }

// Resources other than coins and gems are passed over silently; callers handle XP and obstacles
// themselves.
void AddCurrency(ProfileRecord& profile, const Resource& r) {
    if (r.Id == ResourceId::Coin)
        profile.coin = Capped(profile.coin + r.Amount);
    else if (r.Id == ResourceId::Gem)
        profile.gem = Capped(profile.gem + r.Amount);
}
}  // namespace

ResponseCode MatchStore::Charge(const std::string& userId, const Resource& cost) {
    GameStore store(_database);
    auto profile = store.FindProfile(userId);
    if (!profile) return ResponseCode::ProfileNotFound;
    // A negative price counts as 0, so a charge can never add money.
    int64_t amount = std::max(0, cost.Amount);
    if (cost.Id == ResourceId::Coin) {
        if (profile->coin < amount) return ResponseCode::NotEnoughCoin;
        profile->coin -= amount;
    } else if (cost.Id == ResourceId::Gem) {
        if (profile->gem < amount) return ResponseCode::NotEnoughGem;
        profile->gem -= amount;
    } else {
        // A cost in neither currency is free: nothing is written, though the profile must still
        // exist.
        return ResponseCode::Ok;
    }
    store.UpdateProfile(*profile);
    return ResponseCode::Ok;
}

void MatchStore::HoldSeat(const std::string& matchId, const std::string& userId, const Resource& cost) {
    // Holding a seat again under the same key overwrites the row instead of failing.
    _database
        .Prepare(
            "INSERT OR REPLACE INTO race_seats (match_id, user_id, cost_id, cost_amount) VALUES (?, ?, ?, ?)")
        .Bind(1, matchId)
        .Bind(2, userId)
        .Bind(3, static_cast<int64_t>(cost.Id))
        .Bind(4, int64_t{cost.Amount})
        .Run();
}

namespace {
// Gives one held price back and forgets it, inside the caller's transaction.
void GiveBack(Database& database, const std::string& matchId, const std::string& userId, int64_t costId,
              int64_t amount) {
    // The stored amount is clamped while it is still 64 bits wide, so narrowing it cannot wrap.
    Resource cost{static_cast<ResourceId>(costId),
                  static_cast<int32_t>(std::clamp<int64_t>(amount, 0, INT32_MAX))};
    GameStore store(database);
    if (cost.Amount > 0 && (cost.Id == ResourceId::Coin || cost.Id == ResourceId::Gem)) {
        // If the profile is gone there is nobody to pay, but the seat below is still deleted and
        // does not come up at each start.
        if (auto profile = store.FindProfile(userId)) {
            AddCurrency(*profile, cost);
            store.UpdateProfile(*profile);
        }
    }
    // Deleting the row in the same transaction as the payment is what keeps a price from being
    // given back twice.
    database.Prepare("DELETE FROM race_seats WHERE match_id = ? AND user_id = ?")
        .Bind(1, matchId)
        .Bind(2, userId)
        .Run();
}
}  // namespace

void MatchStore::RefundSeat(const std::string& matchId, const std::string& userId) {
    try {
        Transaction transaction(_database);
        int64_t costId = 0, amount = 0;
        {
            // The inner block ends this read before GiveBack deletes the row it stands on and the
            // transaction commits.
            Statement held = _database.Prepare(
                "SELECT cost_id, cost_amount FROM race_seats WHERE match_id = ? AND user_id = ?");
            held.Bind(1, matchId).Bind(2, userId);
            // No row means the seat was never held or is already settled, so a repeated refund
            // pays nothing.
            if (!held.Step()) return;
            costId = held.Int(0);
            amount = held.Int(1);
        }
        GiveBack(_database, matchId, userId, costId, amount);
        transaction.Commit();
    } catch (const StorageError& e) {
        // The price stays held and is given back at the server's next start.
        Log::Error("match refund for {} failed: {}", userId, e.what());
    }
}

// After this a refund for the match finds no rows. On false the rows are still there, and
// RefundUnstartedRaces would pay them back at the next start, so the caller must not ignore the
// result.
bool MatchStore::ReleaseSeats(const std::string& matchId) {
    try {
        _database.Prepare("DELETE FROM race_seats WHERE match_id = ?").Bind(1, matchId).Run();
        return true;
    } catch (const StorageError& e) {
        Log::Error("race {}: could not mark its prices paid: {}", matchId, e.what());
        return false;
    }
}

// All refunds commit together or not at all. Unlike RefundSeat it lets a StorageError through,
// which makes the server's start fail.
int MatchStore::RefundUnstartedRaces() {
    Transaction transaction(_database);
    struct Held {
        std::string matchId, userId;
        int64_t costId, amount;
    };
    // The rows are gathered first because GiveBack deletes from the table that is being read.
    std::vector<Held> seats;
    Statement held = _database.Prepare("SELECT match_id, user_id, cost_id, cost_amount FROM race_seats");
    while (held.Step()) seats.push_back({held.Text(0), held.Text(1), held.Int(2), held.Int(3)});
    for (const Held& h : seats) GiveBack(_database, h.matchId, h.userId, h.costId, h.amount);
    transaction.Commit();
    return static_cast<int>(seats.size());
}

// XpToNextLevel is compared with the total XP, not with the XP since the last level. With
// thresholds 100 and 300, 99 XP is level 1, 100 is level 2 and 300 is level 3, one past the table.
// Without a table everyone is level 1.
int64_t MatchStore::LevelFor(const GameConfig& config, int64_t xp) {
    if (!config.PlayerLevels) return 1;
    const auto& levels = *config.PlayerLevels;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i].XpToNextLevel > xp) return static_cast<int64_t>(i) + 1;
    return static_cast<int64_t>(levels.size()) + 1;
}

// The first entry for the rank wins and amounts of 0 or less are left out, so the list may be
// empty.
std::vector<Resource> MatchStore::RewardsForRank(const GameConfig& config, int rank) {
    std::vector<Resource> out;
    if (!config.MatchRewards) return out;
    for (const MatchReward& reward : *config.MatchRewards) {
        if (reward.Rank != rank) continue;
        if (reward.CoinReward > 0) out.push_back({ResourceId::Coin, reward.CoinReward});
        if (reward.GemReward > 0) out.push_back({ResourceId::Gem, reward.GemReward});
        if (reward.XpReward > 0) out.push_back({ResourceId::XP, reward.XpReward});
        break;
    }
    return out;
}

// Adds the race rewards, then the rewards of the levels they lead to, in one transaction. The
// result holds the new totals, not the gains; nothing comes back, and nothing is changed, if the
// profile is missing or the storage fails.
std::optional<MatchStore::Grant> MatchStore::GrantRewards(const std::string& userId,
                                                          const std::vector<Resource>& rewards,
                                                          const GameConfig& config) {
    try {
        GameStore store(_database);
        Transaction transaction(_database);
        auto profile = store.FindProfile(userId);
        if (!profile) return std::nullopt;
        for (const Resource& r : rewards) {
            if (r.Amount <= 0) continue;
            if (r.Id == ResourceId::XP)
                profile->xp = Capped(profile->xp + r.Amount);
            else
                AddCurrency(*profile, r);
        }
        // Levels only go up; each level left pays its own rewards, as the level-up popup shows.
        int64_t reached = std::max(profile->level, LevelFor(config, profile->xp));
        std::map<int, int> owned;
        bool obstaclesChanged = false;
        if (config.PlayerLevels) {
            for (int64_t level = profile->level; level < reached; ++level) {
                // Level 1 has entry 0, so going from level 1 to level 3 pays entries 0 and 1.
                size_t entry = static_cast<size_t>(level - 1);
                if (level < 1 || entry >= config.PlayerLevels->size()) continue;
                const auto& resources = (*config.PlayerLevels)[entry].Resources;
                if (!resources) continue;
                for (const Resource& r : *resources) {
                    if (r.Amount <= 0) continue;
                    int id = static_cast<int>(r.Id);
                    if (id > static_cast<int>(ResourceId::Obstacle_Start)) {
                        // The counts are read once, at the first obstacle reward. Reading them
                        // again would lose what earlier rewards in this loop have added.
                        if (!obstaclesChanged) owned = store.Obstacles(userId);
                        obstaclesChanged = true;
                        // A missing or negative count starts from 0, so -1 plus 3 gives 3.
                        owned[id] = std::max(0, owned[id]) + r.Amount;
                    } else {
                        AddCurrency(*profile, r);
                    }
                }
            }
        }
        profile->level = reached;
        store.UpdateProfile(*profile);
        if (obstaclesChanged)
            for (const auto& [id, count] : owned) store.SetObstacle(userId, id, count);
        transaction.Commit();
        return Grant{profile->xp, profile->level, profile->coin, profile->gem};
    } catch (const StorageError& e) {
        Log::Error("match rewards for {} failed: {}", userId, e.what());
        return std::nullopt;
    }
}

std::string MatchStore::ProfileName(const std::string& userId) {
    GameStore store(_database);
    auto profile = store.FindProfile(userId);
    return profile ? profile->name : std::string();
}

// Draws at random among the players' own maps and turns to recently saved ones only if none of
// those is valid. Each map is checked against the current configuration, since a saved one may no
// longer fit it.
std::optional<MatchStore::Map> MatchStore::PickMap(const std::vector<std::string>& userIds,
                                                   const GameConfig& config, std::mt19937& random) {
    GameStore store(_database);
    std::vector<Map> own;
    for (const auto& userId : userIds) {
        auto map = store.FindMap(userId);
        if (!map) continue;
        std::vector<int32_t> obstacles(map->obstacles.begin(), map->obstacles.end());
        if (rules::IsValidMap(config, obstacles))
            own.push_back(Map{std::move(obstacles), ProfileName(userId)});
    }
    // Both ends of the distribution are included, hence size - 1, which would wrap around on an
    // empty list.
    if (!own.empty()) return own[std::uniform_int_distribution<size_t>(0, own.size() - 1)(random)];

    // Someone else's: one of the most recently saved maps.
    Statement q = _database.Prepare(
        "SELECT m.obstacles, p.name FROM game_maps m JOIN profiles p ON p.user_id = m.user_id "
        "ORDER BY m.update_time DESC LIMIT 32");
    std::vector<Map> recent;
    while (q.Step()) {
        std::vector<int32_t> obstacles;
        std::string text = q.Text(0);
        size_t start = 0;
        // The <= lets a trailing comma count: "3,5," ends in an empty piece, which stoi rejects,
        // and the whole list is dropped instead of being used in part.
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string piece =
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            try {
                obstacles.push_back(std::stoi(piece));
            } catch (const std::exception&) {
                obstacles.clear();
                break;
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (rules::IsValidMap(config, obstacles)) recent.push_back(Map{std::move(obstacles), q.Text(1)});
    }
    // Nothing is returned when no valid map exists at all, as on a new server, so the caller must
    // be ready for that.
    if (recent.empty()) return std::nullopt;
    return recent[std::uniform_int_distribution<size_t>(0, recent.size() - 1)(random)];
}
