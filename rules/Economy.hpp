#pragma once
#include <cstdint>
#include <string_view>

#include "protocol/GameConfig.hpp"

// The economy rules that the client shows and the server applies as the authority.
namespace rules {
// The gem price of the next copy with `owned` copies owned: +InflationRate% per copy, then
// -Discount%, truncating at each step. Saturates instead of overflowing, so a price never
// turns negative.
int32_t ObstaclePrice(const ObstacleShopConfig& obstacle, int32_t owned);

struct Income {
    int64_t coin = 0;
    int64_t secondsToNext = 0;
    // Seconds of the idle time that the coins paid for (the rest carries over to the next claim).
    int64_t paidSeconds = 0;
};
// Idle income for `owned` obstacles, `elapsed` seconds after the last claim: whole periods at
// the rate of the highest step reached, for at most IdleCoinMaxDuration seconds. Nothing
// without settings, steps or a positive period; a negative cap earns nothing.
Income CalculateIncome(const GameConfig& config, int64_t owned, int64_t elapsed);

// The player level from which an obstacle can be had: one above the first level whose
// rewards list it, or 1.
int32_t UnlockLevel(const GameConfig& config, int32_t obstacleId);
// The active obstacle on sale under this id, or none.
const ObstacleShopConfig* FindObstacle(const GameConfig& config, int32_t obstacleId);
// The first shop pack whose product id is exactly `productId`, or none.
const ShopConfig* FindProduct(const GameConfig& config, std::string_view productId);
ShopConfig* FindProduct(GameConfig& config, std::string_view productId);
}  // namespace rules
