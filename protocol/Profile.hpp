#pragma once
#include <cstdint>

#include "engine/json/Record.hpp"
#include "protocol/ObstacleCounts.hpp"

struct ProfileLevel {
    int32_t XP = 0;
    int32_t Level = 0;
};
BOOST_DESCRIBE_STRUCT(ProfileLevel, (), (XP, Level))

// The player's profile as the game server keeps it; the client caches one copy and changes
// its balances locally so that screens show new values at once.
struct PlayerProfile {
    json::String Name;
    int32_t Coin = 0;
    int32_t Gem = 0;
    json::Record<ProfileLevel> Level;
    int64_t SignUpDate = 0;
    int64_t LastOnline = 0;
    // UTC seconds since 1970-01-01.
    int64_t LastIdleCoinClaim = 0;
    json::String ClientStore;
    json::String ClientVersion;
    int32_t IdleCoinCount = 0;
    json::String Language;
};
BOOST_DESCRIBE_STRUCT(PlayerProfile, (),
                      (Name, Coin, Gem, Level, SignUpDate, LastOnline, LastIdleCoinClaim, ClientStore,
                       ClientVersion, IdleCoinCount, Language))

// A player's own course: obstacle indices (2..12) in course order; a finished map has 5.
struct PlayerGameMap {
    json::List<int32_t> Obstacles;
    int32_t PositiveScore = 0;
    int32_t NegativeScore = 0;
    int32_t PlayedCount = 0;
    json::String CreatorId;
    int64_t CreatorLastOnline = 0;
};
BOOST_DESCRIBE_STRUCT(PlayerGameMap, (),
                      (Obstacles, PositiveScore, NegativeScore, PlayedCount, CreatorId, CreatorLastOnline))

struct PlayerObstacles {
    // Keyed by the obstacle id written in decimal.
    json::Dictionary<int32_t> OwnedObstacles;

    // The counts keyed by number; keys that are not decimal 32-bit integers are dropped.
    ObstacleCounts Convert() const;
};
BOOST_DESCRIBE_STRUCT(PlayerObstacles, (), (OwnedObstacles))
