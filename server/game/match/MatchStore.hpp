#pragma once
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "protocol/GameConfig.hpp"
#include "protocol/Resource.hpp"
#include "protocol/Response.hpp"

class Database;

// What a match reads from and writes to the stored profiles: the entry price, refunds, the
// rewards of a rank with the level-ups they bring, and the maps players built.
class MatchStore {
public:
    explicit MatchStore(Database& database) : _database(database) {}

    // Takes the price from the profile inside the caller's transaction; Ok, ProfileNotFound,
    // NotEnoughCoin or NotEnoughGem. A price in anything but coins or gems costs nothing.
    ResponseCode Charge(const std::string& userId, const Resource& cost);
    // Keeps what the player paid for a seat in this race, inside the caller's transaction
    // (the one that charged it).
    void HoldSeat(const std::string& matchId, const std::string& userId, const Resource& cost);
    // Gives back what the player paid for a seat in this race, once, in a transaction of its own.
    void RefundSeat(const std::string& matchId, const std::string& userId);
    // The race started: the prices of its seats stay paid. False when storage failed.
    bool ReleaseSeats(const std::string& matchId);
    // Gives back every price still held: those races never started. The number of seats refunded.
    int RefundUnstartedRaces();

    struct Grant {
        int64_t xp = 0;
        int64_t level = 0;
        int64_t coin = 0;
        int64_t gem = 0;
    };
    // Adds coins, gems and experience; every level the experience passes adds that level's
    // rewards (coins, gems, obstacles). The profile as stored afterwards, or nothing when the
    // player has no profile.
    std::optional<Grant> GrantRewards(const std::string& userId, const std::vector<Resource>& rewards,
                                      const GameConfig& config);

    struct Map {
        std::vector<int32_t> obstacles;
        std::string creatorName;
    };
    // A map one of these players built, else one another player built, else nothing. Only
    // maps that are valid under the configuration's map rule qualify.
    std::optional<Map> PickMap(const std::vector<std::string>& userIds, const GameConfig& config,
                               std::mt19937& random);

    // The profile's display name; empty when there is none.
    std::string ProfileName(const std::string& userId);

    // The level a running experience total reaches: one above the number of levels whose
    // threshold it has reached.
    static int64_t LevelFor(const GameConfig& config, int64_t xp);
    // The match rewards of a rank as resources (coins, gems, experience; nothing zero).
    static std::vector<Resource> RewardsForRank(const GameConfig& config, int rank);

private:
    Database& _database;
};
