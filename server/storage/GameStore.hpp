#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Database;

struct ProfileRecord {
    std::string userId;
    std::string name;
    int64_t coin = 0;
    int64_t gem = 0;
    int64_t xp = 0;
    int64_t level = 1;
    int64_t signUpDate = 0;
    int64_t lastOnline = 0;
    int64_t lastIdleCoinClaim = 0;
    std::string clientStore;
    std::string clientVersion;
    int64_t idleCoinCount = 0;
    std::string language;
};

struct GameMapRecord {
    std::vector<int> obstacles;
    int64_t positiveScore = 0;
    int64_t negativeScore = 0;
    int64_t playedCount = 0;
    int64_t updateTime = 0;
};

struct PurchaseRecord {
    std::string transactionId;
    std::string userId;
    std::string productId;
    std::string store;
    std::string rewards;  // the granted rewards as the game wrote them
    int64_t createTime = 0;
};

// The game's data per player: profile, owned obstacles, map, purchases and idle-income
// claims. Callers group changes that belong together in one Transaction.
class GameStore {
public:
    explicit GameStore(Database& database) : _database(database) {}

    std::optional<ProfileRecord> FindProfile(std::string_view userId);
    void InsertProfile(const ProfileRecord& profile);
    void UpdateProfile(const ProfileRecord& profile);

    // Obstacle id → count, in id order.
    std::map<int, int> Obstacles(std::string_view userId);
    void SetObstacle(std::string_view userId, int obstacleId, int count);

    std::optional<GameMapRecord> FindMap(std::string_view userId);
    void UpsertMap(std::string_view userId, const std::vector<int>& obstacles, int64_t now);

    std::optional<PurchaseRecord> FindPurchase(std::string_view transactionId);
    void InsertPurchase(const PurchaseRecord& purchase);

    void RecordIdleClaim(std::string_view userId, int64_t time, int64_t coins);
    int64_t IdleClaimCount(std::string_view userId);

private:
    Database& _database;
};
