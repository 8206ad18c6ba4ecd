#pragma once
#include <cstdint>
#include <string>

#include "engine/json/Record.hpp"
#include "protocol/Resource.hpp"

// The game configuration: sent by the server ("get_config"), cached as "GameConfig.json" and
// built in as the resource "GameConfig". Several fields are carried for the server and never
// read by the client.

struct GeneralConfig {
    // Compared with the server's ConfigVersion at sign-in.
    int32_t Version = 0;
    // Major.Minor.Patch: the newest client, and the oldest one allowed to play.
    json::String MaxVersion;
    json::String MinVersion;
    json::List<int32_t> ValidObstacles;
    int32_t MapLength = 0;
    json::Record<Resource> MatchCost;
    int32_t LevelEditorUnlocksAt = 0;
    int32_t MatchPhasePreparationLength = 0;
    int32_t MatchPhaseStartLength = 0;
    int32_t MatchPhaseGameLength = 0;
    json::List<std::string> BotUserIds;
    int32_t IdleCoinPeriodInSeconds = 0;
    int32_t IdleCoinMaxDuration = 0;
};
BOOST_DESCRIBE_STRUCT(GeneralConfig, (),
                      (Version, MaxVersion, MinVersion, ValidObstacles, MapLength, MatchCost,
                       LevelEditorUnlocksAt, MatchPhasePreparationLength, MatchPhaseStartLength,
                       MatchPhaseGameLength, BotUserIds, IdleCoinPeriodInSeconds, IdleCoinMaxDuration))

struct MatchReward {
    int32_t Rank = 0;
    int32_t XpReward = 0;
    int32_t GemReward = 0;
    int32_t CoinReward = 0;
};
BOOST_DESCRIBE_STRUCT(MatchReward, (), (Rank, XpReward, GemReward, CoinReward))

struct PlayerLevel {
    int32_t Level = 0;
    // The total experience at which this level is left.
    int32_t XpToNextLevel = 0;
    // Granted on reaching the next level; an obstacle listed here unlocks at Level + 1.
    json::List<Resource> Resources;
};
BOOST_DESCRIBE_STRUCT(PlayerLevel, (), (Level, XpToNextLevel, Resources))

// One step of the idle income table: from OwnedObstacle owned obstacles on, IdleGenerate
// coins per period.
struct CoinGenerationRate {
    int32_t OwnedObstacle = 0;
    int32_t IdleGenerate = 0;
    int32_t CoinPerPlay = 0;
};
BOOST_DESCRIBE_STRUCT(CoinGenerationRate, (), (OwnedObstacle, IdleGenerate, CoinPerPlay))

struct NotificationConfig {
    json::String Type;
    json::String Title;
    json::String Subtitle;
    json::String Body;
    int32_t MinLevel = 0;
    bool Enabled = false;
};
BOOST_DESCRIBE_STRUCT(NotificationConfig, (), (Type, Title, Subtitle, Body, MinLevel, Enabled))

// A coin ("SC"), gem ("HC") or bundle ("Bundle") pack of the store.
struct ShopConfig {
    json::String ProductId;
    json::String Name;
    json::String Type;
    // Shown as the price until the store gives its localized one.
    json::String Price;
    int32_t Discount = 0;
    bool Active = false;
    // "most_popular" picks the mini shop's pack.
    json::String Flag;
    json::String Icon;
    json::List<Resource> Resources;
};
BOOST_DESCRIBE_STRUCT(ShopConfig, (), (ProductId, Name, Type, Price, Discount, Active, Flag, Icon, Resources))

// An obstacle sold for gems in the editor; the price rises by InflationRate percent per copy.
struct ObstacleShopConfig {
    json::String Name;
    int32_t Id = 0;
    int32_t Gem = 0;
    int32_t Discount = 0;
    int32_t InflationRate = 0;
    bool Active = false;
};
BOOST_DESCRIBE_STRUCT(ObstacleShopConfig, (), (Name, Id, Gem, Discount, InflationRate, Active))

struct GameConfig {
    json::Record<GeneralConfig> General;
    json::List<MatchReward> MatchRewards;
    // In level order.
    json::List<PlayerLevel> PlayerLevels;
    // Ascending by OwnedObstacle.
    json::List<CoinGenerationRate> CoinGenerationRates;
    json::List<NotificationConfig> Notifications;
    json::List<ShopConfig> Shop;
    json::List<ObstacleShopConfig> ObstacleShop;
};
BOOST_DESCRIBE_STRUCT(GameConfig, (),
                      (General, MatchRewards, PlayerLevels, CoinGenerationRates, Notifications, Shop,
                       ObstacleShop))
