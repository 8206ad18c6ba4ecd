#include "server/game/match/MatchStore.hpp"

#include <algorithm>
#include <climits>

#include "engine/core/Log.hpp"
#include "rules/Map.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"

namespace {
int64_t Capped(int64_t value) { return std::clamp<int64_t>(value, 0, INT32_MAX); }

void AddCurrency(ProfileRecord& profile, const Resource& r) {
    if (r.Id == ResourceId::Coin) profile.coin = Capped(profile.coin + r.Amount);
    else if (r.Id == ResourceId::Gem) profile.gem = Capped(profile.gem + r.Amount);
}
}  // namespace

ResponseCode MatchStore::Charge(const std::string& userId, const Resource& cost) {
    GameStore store(_database);
    auto profile = store.FindProfile(userId);
    if (!profile) return ResponseCode::ProfileNotFound;
    int64_t amount = std::max(0, cost.Amount);
    if (cost.Id == ResourceId::Coin) {
        if (profile->coin < amount) return ResponseCode::NotEnoughCoin;
        profile->coin -= amount;
    } else if (cost.Id == ResourceId::Gem) {
        if (profile->gem < amount) return ResponseCode::NotEnoughGem;
        profile->gem -= amount;
    } else {
        return ResponseCode::Ok;
    }
    store.UpdateProfile(*profile);
    return ResponseCode::Ok;
}

void MatchStore::Refund(const std::string& userId, const Resource& cost) {
    if (cost.Amount <= 0 || (cost.Id != ResourceId::Coin && cost.Id != ResourceId::Gem)) return;
    try {
        GameStore store(_database);
        Transaction transaction(_database);
        auto profile = store.FindProfile(userId);
        if (!profile) return;
        AddCurrency(*profile, cost);
        store.UpdateProfile(*profile);
        transaction.Commit();
    } catch (const StorageError& e) {
        Log::Error("match refund for {} failed: {}", userId, e.what());
    }
}

int64_t MatchStore::LevelFor(const GameConfig& config, int64_t xp) {
    if (!config.PlayerLevels) return 1;
    const auto& levels = *config.PlayerLevels;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i].XpToNextLevel > xp) return static_cast<int64_t>(i) + 1;
    return static_cast<int64_t>(levels.size()) + 1;
}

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
            if (r.Id == ResourceId::XP) profile->xp = Capped(profile->xp + r.Amount);
            else AddCurrency(*profile, r);
        }
        // Levels only go up; each level left pays its own rewards, as the level-up popup shows.
        int64_t reached = std::max(profile->level, LevelFor(config, profile->xp));
        std::map<int, int> owned;
        bool obstaclesChanged = false;
        if (config.PlayerLevels) {
            for (int64_t level = profile->level; level < reached; ++level) {
                size_t entry = static_cast<size_t>(level - 1);
                if (level < 1 || entry >= config.PlayerLevels->size()) continue;
                const auto& resources = (*config.PlayerLevels)[entry].Resources;
                if (!resources) continue;
                for (const Resource& r : *resources) {
                    if (r.Amount <= 0) continue;
                    int id = static_cast<int>(r.Id);
                    if (id > static_cast<int>(ResourceId::Obstacle_Start)) {
                        if (!obstaclesChanged) owned = store.Obstacles(userId);
                        obstaclesChanged = true;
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

std::optional<MatchStore::Map> MatchStore::PickMap(const std::vector<std::string>& userIds, const GameConfig& config,
                                                   std::mt19937& random) {
    GameStore store(_database);
    std::vector<Map> own;
    for (const auto& userId : userIds) {
        auto map = store.FindMap(userId);
        if (!map) continue;
        std::vector<int32_t> obstacles(map->obstacles.begin(), map->obstacles.end());
        if (rules::IsValidMap(config, obstacles)) own.push_back(Map{std::move(obstacles), ProfileName(userId)});
    }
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
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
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
    if (recent.empty()) return std::nullopt;
    return recent[std::uniform_int_distribution<size_t>(0, recent.size() - 1)(random)];
}
