/*
 * Works out prices, idle income and unlock levels from the game configuration, and finds obstacles
 * and packs in its shop lists. The functions keep no state: the caller brings the player's counts
 * and times and stores the outcome. The finders return pointers into the configuration, valid only
 * while it lives unchanged.
 */
#include "rules/Economy.hpp"

#include <algorithm>
#include <climits>

namespace rules {
int32_t ObstaclePrice(const ObstacleShopConfig& obstacle, int32_t owned) {
    int64_t p = obstacle.Gem;
    // Each step builds on the price already truncated: Gem 100 at 10% with 2 owned gives 110, then
    // 121; a Discount of 20 then takes off 24, leaving 97.
    for (int32_t i = 0; i < owned && p < INT32_MAX; ++i)
        p = std::min<int64_t>(INT32_MAX, p + obstacle.InflationRate * p / 100);
    p -= obstacle.Discount * p / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX));
}

Income CalculateIncome(const GameConfig& config, int64_t owned, int64_t elapsed) {
    Income income;
    const auto& rates = config.CoinGenerationRates;
    if (!config.General || !rates || rates->empty()) return income;
    int64_t period = config.General->IdleCoinPeriodInSeconds;
    if (period <= 0) return income;
    if (owned < rates->front().OwnedObstacle) return income;
    if (elapsed < period) {
        income.secondsToNext = period - elapsed;
        return income;
    }
    // A negative cap would count the periods backwards into a negative (or, with a negative
    // rate, positive) income.
    int64_t capped = std::max<int64_t>(0, std::min<int64_t>(elapsed, config.General->IdleCoinMaxDuration));
    int64_t rate = 0;
    for (const auto& step : *rates) {
        // Stops at the first step not reached, so the steps must be in ascending order of
        // OwnedObstacle.
        if (owned < step.OwnedObstacle) break;
        rate = step.IdleGenerate;
    }
    // With a period of 60 and 150 capped seconds: 2 periods paid, 30 seconds to the next, 120 paid
    // seconds.
    int64_t periods = capped / period;
    income.coin = rate * periods;
    income.secondsToNext = period - capped % period;
    income.paidSeconds = periods * period;
    return income;
}

int32_t UnlockLevel(const GameConfig& config, int32_t obstacleId) {
    if (config.PlayerLevels) {
        for (const auto& level : *config.PlayerLevels) {
            if (!level.Resources) continue;
            // An obstacle listed at level 3 is unlocked from level 4.
            for (const auto& r : *level.Resources)
                if (static_cast<int32_t>(r.Id) == obstacleId) return level.Level + 1;
        }
    }
    return 1;
}

const ObstacleShopConfig* FindObstacle(const GameConfig& config, int32_t obstacleId) {
    if (!config.ObstacleShop) return nullptr;
    for (const auto& o : *config.ObstacleShop)
        if (o.Id == obstacleId && o.Active) return &o;
    return nullptr;
}

const ShopConfig* FindProduct(const GameConfig& config, std::string_view productId) {
    if (!config.Shop) return nullptr;
    for (const auto& s : *config.Shop)
        if (s.ProductId && *s.ProductId == productId) return &s;
    return nullptr;
}

ShopConfig* FindProduct(GameConfig& config, std::string_view productId) {
    // The store writes its localized price into the pack it finds.
    return const_cast<ShopConfig*>(FindProduct(static_cast<const GameConfig&>(config), productId));
}
}  // namespace rules
