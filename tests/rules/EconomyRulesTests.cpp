/*
 * Checks the rules for obstacle prices, idle income, unlock levels and shop lookups. Each rule
 * gets a configuration built in memory and plain numbers, so no server, file or clock takes part.
 * Most tests walk a table of cases and print the row's inputs or name on failure; the
 * configurations left at their defaults show what a rule answers when its settings are absent.
 */
#include <gtest/gtest.h>

#include <climits>

#include "rules/Economy.hpp"

namespace {
// Gems, inflation and discount are all plain integers, so swapped arguments still compile. The id
// and the active flag matter only to the lookup test.
ObstacleShopConfig Obstacle(int32_t gem, int32_t inflation, int32_t discount, int32_t id = 1001,
                            bool active = true) {
    ObstacleShopConfig o;
    o.Id = id;
    o.Gem = gem;
    o.InflationRate = inflation;
    o.Discount = discount;
    o.Active = active;
    return o;
}

// Income steps as (owned obstacles, coins per period).
GameConfig IncomeConfig(std::vector<std::pair<int, int>> steps, int period, int cap) {
    GameConfig config;
    // A default configuration has no general settings, so they are created before the period and
    // the cap can be set.
    config.General = std::make_shared<GeneralConfig>();
    config.General->IdleCoinPeriodInSeconds = period;
    config.General->IdleCoinMaxDuration = cap;
    config.CoinGenerationRates = json::MakeList<CoinGenerationRate>();
    for (auto [owned, coins] : steps) config.CoinGenerationRates->push_back({owned, coins, 0});
    return config;
}
}  // namespace

TEST(ObstaclePriceRule, RisesPerCopyThenTakesTheDiscountAndNeverOverflows) {
    struct Case {
        int32_t gem, inflation, discount, owned, price;
    };
    // The rise compounds: 10 gems at 50% become 15, then about 22, and 20% off leaves 12 and 18.
    // Adding half the base price per copy would give 20 and then 16. A negative count is priced
    // like none owned. The discount itself is rounded down, so half of an odd price leaves the
    // larger half to pay.
    for (const Case& c : {Case{10, 50, 20, 0, 8}, Case{10, 50, 20, 1, 12}, Case{10, 50, 20, 2, 18},
                          Case{10, 0, 0, 7, 10}, Case{10, 50, 20, -3, 8},
                          // Thousands of copies saturate instead of wrapping round to a negative price.
                          Case{10, 50, 0, 5000, INT32_MAX}, Case{INT32_MAX, 100, 0, 1, INT32_MAX},
                          Case{INT32_MAX, 0, 50, 0, INT32_MAX - INT32_MAX / 2},
                          // A discount above 100% is free, not a payment to the buyer.
                          Case{10, 0, 150, 0, 0}}) {
        EXPECT_EQ(rules::ObstaclePrice(Obstacle(c.gem, c.inflation, c.discount), c.owned), c.price)
            << c.gem << " gems +" << c.inflation << "% -" << c.discount << "%, " << c.owned << " owned";
    }
}

TEST(IdleIncomeRule, PaysWholePeriodsAtTheHighestStepReachedUpToTheCap) {
    const std::vector<std::pair<int, int>> table{{0, 10}, {3, 20}, {6, 40}};
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> steps;
        int period, cap;
        // The paid seconds are the part of the elapsed time that the coins cover, in whole
        // periods; what is left over shortens the wait for the next one.
        int64_t owned, elapsed, coin, secondsToNext, paidSeconds;
    };
    // In the first row 4 owned reach the step at 3, worth 20 coins. 1300 seconds hold two periods
    // of 600, so 40 coins for 1200 seconds, and the 100 left over make the next wait 500. Beyond
    // the cap, 5000 counts as 3000: five periods, 100 coins. A claim 50 seconds in the future
    // waits 600 + 50. With steps out of order, 4 owned stop at the step for 5 and never reach the
    // one for 3.
    for (const Case& c : {
             Case{"two periods", table, 600, 3000, 4, 1300, 40, 500, 1200},
             Case{"beyond the cap", table, 600, 3000, 4, 5000, 100, 600, 3000},
             Case{"within the first period", table, 600, 3000, 4, 300, 0, 300, 0},
             Case{"claimed in the future", table, 600, 3000, 4, -50, 0, 650, 0},
             Case{"exactly one period", table, 600, 3000, 4, 600, 20, 600, 600},
             Case{"the top step", table, 600, 3000, 7, 600, 40, 600, 600},
             Case{"a cap that is not whole periods", table, 600, 3100, 4, 100000, 100, 500, 3000},
             Case{"below the first step", {{2, 10}}, 600, 3000, 1, 5000, 0, 0, 0},
             Case{"the walk stops at the first step not reached",
                  {{0, 10}, {5, 30}, {3, 20}},
                  600,
                  3000,
                  4,
                  600,
                  10,
                  600,
                  600},
             Case{"zero period", table, 0, 3000, 4, 6000, 0, 0, 0},
             Case{"negative period", table, -600, 3000, 4, 6000, 0, 0, 0},
             Case{"no steps", {}, 600, 3000, 4, 6000, 0, 0, 0},
             // A negative cap earns nothing and waits a whole period, whatever the rate's sign.
             Case{"negative cap", table, 600, -5, 4, 1300, 0, 600, 0},
             Case{"negative cap and rate", {{0, -10}}, 600, -1200, 4, 1300, 0, 600, 0},
         }) {
        auto income = rules::CalculateIncome(IncomeConfig(c.steps, c.period, c.cap), c.owned, c.elapsed);
        EXPECT_EQ(income.coin, c.coin) << c.name;
        EXPECT_EQ(income.secondsToNext, c.secondsToNext) << c.name;
        EXPECT_EQ(income.paidSeconds, c.paidSeconds) << c.name;
    }
    EXPECT_EQ(rules::CalculateIncome(GameConfig{}, 4, 6000).coin, 0) << "no general settings";
}

TEST(UnlockLevelRule, IsOneAboveTheFirstLevelThatRewardsTheObstacle) {
    GameConfig config;
    config.PlayerLevels = json::MakeList<PlayerLevel>();
    config.PlayerLevels->push_back({1, 100, json::MakeList<Resource>({{ResourceId::Coin, 10}})});
    // A level without a reward list has to be passed over, not dereferenced.
    config.PlayerLevels->push_back({2, 200, nullptr});
    config.PlayerLevels->push_back(
        {3, 300, json::MakeList<Resource>({{ResourceId::Gem, 1}, {ResourceId::Obstacle_4, 1}})});
    config.PlayerLevels->push_back({4, 400, json::MakeList<Resource>({{ResourceId::Obstacle_4, 1}})});
    struct Case {
        int32_t id, level;
    };
    // Obstacle 1004 is rewarded at levels 3 and 4; the first counts, so it unlocks at 3 + 1 = 4.
    // An id that no level rewards gives 1. Ids are compared with those of all resources, so 1
    // finds the coins of level 1 and gives 2.
    for (const Case& c : {Case{1004, 4}, Case{1005, 1}, Case{1, 2}, Case{1000, 1}})
        EXPECT_EQ(rules::UnlockLevel(config, c.id), c.level) << c.id;
    EXPECT_EQ(rules::UnlockLevel(GameConfig{}, 1004), 1) << "no level table";
}

TEST(ShopLookupRule, FindsTheFirstPackOrActiveObstacleByExactKey) {
    GameConfig config;
    EXPECT_EQ(rules::FindProduct(config, "gems"), nullptr) << "no shop";
    EXPECT_EQ(rules::FindObstacle(config, 1001), nullptr) << "no obstacle shop";
    config.Shop = json::MakeList<ShopConfig>(std::vector<ShopConfig>(4));
    (*config.Shop)[0].ProductId = "coins.small";
    (*config.Shop)[1].ProductId = "gems";
    (*config.Shop)[2].ProductId = "gems";
    // The first entry for 1001 is inactive, so the lookup has to go on to the third.
    config.ObstacleShop = json::MakeList<ObstacleShopConfig>(
        {Obstacle(10, 0, 0, 1001, false), Obstacle(20, 0, 0, 1002), Obstacle(30, 0, 0, 1001)});
    const GameConfig& constConfig = config;
    struct Case {
        const char* productId;
        const ShopConfig* pack;
    };
    // The expected values are addresses inside the lists, so the lists must be filled before this
    // table is built. They show that a lookup returns the entry itself and not a copy, and the
    // first of the two gems packs. Another case or a mere prefix finds nothing.
    for (const Case& c : {Case{"gems", &(*config.Shop)[1]}, Case{"coins.small", &(*config.Shop)[0]},
                          Case{"Gems", nullptr}, Case{"coins", nullptr}, Case{"", nullptr}}) {
        EXPECT_EQ(rules::FindProduct(constConfig, c.productId), c.pack) << '"' << c.productId << '"';
        EXPECT_EQ(rules::FindProduct(config, c.productId), c.pack) << '"' << c.productId << '"';
    }
    struct ObstacleCase {
        int32_t id;
        const ObstacleShopConfig* obstacle;
    };
    for (const ObstacleCase& c :
         {ObstacleCase{1001, &(*config.ObstacleShop)[2]}, ObstacleCase{1002, &(*config.ObstacleShop)[1]},
          ObstacleCase{1003, nullptr}})
        EXPECT_EQ(rules::FindObstacle(config, c.id), c.obstacle) << c.id;
}
