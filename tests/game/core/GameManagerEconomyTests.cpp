/*
 * Checks how the game manager totals rewards, keeps balances, merges obstacle counts, finds shop
 * packs and works out idle coin income. Each test starts from a newly launched manager with a new
 * profile and fills in only the configuration it needs. The income tests use the fixture helpers
 * in order: build the configuration, set the owned obstacles, then place the last claim in the
 * past and read back coins and seconds to wait. The income calculation is a static call that reads
 * this data from the launched manager, so the data must be in place first.
 */
#include <limits>

#include "tests/game/core/GameCoreFixture.hpp"

namespace {
json::List<Resource> Resources(std::vector<Resource> items) { return json::MakeList(std::move(items)); }

class EconomyTest : public GameCoreTest {
protected:
    void SetUp() override {
        GameCoreTest::SetUp();
        gm = &Launch("1.0.0");
        // Replaces whatever profile the launch left, so every test begins with default balances.
        gm->Profile = std::make_shared<PlayerProfile>();
    }
    // Income steps as (owned obstacles, coins per period).
    void SetIncome(std::vector<std::pair<int, int>> steps, int period, int cap) {
        // The whole configuration is rebuilt, so nothing set for an earlier case in a loop carries
        // over. Steps are stored in the order given, without sorting, because one case depends on
        // a list that is out of order.
        gm->Config = std::make_shared<GameConfig>();
        gm->Config->General = std::make_shared<GeneralConfig>();
        gm->Config->General->IdleCoinPeriodInSeconds = period;
        gm->Config->General->IdleCoinMaxDuration = cap;
        gm->Config->CoinGenerationRates = json::MakeList<CoinGenerationRate>();
        for (auto [owned, coins] : steps) gm->Config->CoinGenerationRates->push_back({owned, coins, 0});
    }
    // An odd count puts the extra copy on 1005: 5 becomes 2 and 3. A count of 0 still makes a map,
    // with two zero entries, which is a different input from having no map at all.
    void Own(int count) {
        gm->OwnedObstacles = std::make_shared<ObstacleCountMap>();
        // Spread over two kinds: income counts every copy of every obstacle.
        (*gm->OwnedObstacles)[1001] = count / 2;
        (*gm->OwnedObstacles)[1005] = count - count / 2;
    }
    // Returns the coins earned and the seconds until the next coins. Both outputs start at -1, so
    // a calculation that returned without writing them would show. A negative argument puts the
    // claim in the future, and a missing profile is left missing for the case that tests it.
    std::pair<int, int> IncomeAfter(int64_t secondsSinceClaim) {
        auto clock = std::make_shared<ManualWallClock>(1'700'000'000);
        gm->SetWallClock(clock);
        if (gm->Profile) gm->Profile->LastIdleCoinClaim = clock->UtcNowSeconds() - secondsSinceClaim;
        int coin = -1, time = -1;
        GameManager::CalculateIncome(coin, time);
        return {coin, time};
    }
    GameManager* gm = nullptr;
};
}  // namespace

// The two coin entries add up to 75. None and Obstacle_Start sit in the list to show that neither
// call counts them: the balances ignore them and the map gains no entry.
TEST_F(EconomyTest, CollectsCurrenciesAndObstaclesFromARewardList) {
    auto reward = Resources({{ResourceId::Coin, 50},
                             {ResourceId::Gem, 2},
                             {ResourceId::XP, 30},
                             {ResourceId::Obstacle_3, 1},
                             {ResourceId::Coin, 25},
                             {ResourceId::None, 9},
                             {ResourceId::Obstacle_Start, 4}});
    int gem = -1, coin = -1, xp = -1;
    GameManager::CollectResources(reward, gem, coin, xp);
    EXPECT_EQ(std::tie(gem, coin, xp), std::make_tuple(2, 75, 30));

    ObstacleCountMap obstacles{{1003, 2}};
    GameManager::CollectObstacles(reward, obstacles);
    EXPECT_EQ(obstacles, (ObstacleCountMap{{1003, 3}}));

    // Without a list the balances are written as zero, while the obstacle map keeps what it had.
    // The difference is that balances are outputs set afresh and the map is added to.
    GameManager::CollectResources(nullptr, gem, coin, xp);
    EXPECT_EQ(std::tie(gem, coin, xp), std::make_tuple(0, 0, 0));
    GameManager::CollectObstacles(nullptr, obstacles);
    EXPECT_EQ(obstacles, (ObstacleCountMap{{1003, 3}}));

    // The first obstacle met comes first, whatever its id.
    ObstacleCountMap ordered;
    GameManager::CollectObstacles(Resources({{ResourceId::Obstacle_9, 1}, {ResourceId::Obstacle_2, 1}}),
                                  ordered);
    EXPECT_EQ(ordered.begin()->first, 1009);

    int32_t max = std::numeric_limits<int32_t>::max();
    // Twice the largest 32-bit value does not fit, so the sum must stop at the maximum instead of
    // wrapping to a negative number.
    GameManager::CollectResources(Resources({{ResourceId::Coin, max}, {ResourceId::Coin, max}}), gem, coin,
                                  xp);
    EXPECT_EQ(coin, max);
}

// Covers a single balance change at a time. Subtracting more than is there stops at zero, so 60
// coins less 100 leaves 0, and the check beforehand is what tells a caller the price was too high.
// Experience and obstacles are not currencies here: the check fails even for an amount of 0, and
// adding or subtracting changes nothing.
TEST_F(EconomyTest, BalancesAreTestedAddedAndSubtractedPerCurrency) {
    struct Case {
        const char* name;
        ResourceId id;
        int amount;
        bool enough;
        int coinAfterAdd, gemAfterAdd, coinAfterSub, gemAfterSub;
    };
    // Starting from 60 coins and 5 gems each time.
    for (const Case& c : {Case{"coins", ResourceId::Coin, 60, true, 120, 5, 0, 5},
                          Case{"too many coins", ResourceId::Coin, 100, false, 160, 5, 0, 5},
                          Case{"few coins", ResourceId::Coin, 10, true, 70, 5, 50, 5},
                          Case{"gems", ResourceId::Gem, 5, true, 60, 10, 60, 0},
                          Case{"too many gems", ResourceId::Gem, 6, false, 60, 11, 60, 0},
                          Case{"experience", ResourceId::XP, 0, false, 60, 5, 60, 5},
                          Case{"an obstacle", ResourceId::Obstacle_1, 1, false, 60, 5, 60, 5},
                          Case{"a refund", ResourceId::Coin, -10, true, 50, 5, 70, 5}}) {
        Resource r{c.id, c.amount};
        gm->Profile->Coin = 60, gm->Profile->Gem = 5;
        EXPECT_EQ(gm->HasEnoughCurrency(&r), c.enough) << c.name;
        gm->AddCurrency(&r);
        EXPECT_EQ(std::tie(gm->Profile->Coin, gm->Profile->Gem), std::tie(c.coinAfterAdd, c.gemAfterAdd))
            << c.name;
        // The balances are set again because the addition above changed them; both results are
        // measured from 60 and 5.
        gm->Profile->Coin = 60, gm->Profile->Gem = 5;
        gm->SubtractCurrency(&r);
        EXPECT_EQ(std::tie(gm->Profile->Coin, gm->Profile->Gem), std::tie(c.coinAfterSub, c.gemAfterSub))
            << c.name;
    }

    Resource coins{ResourceId::Coin, 1};
    // One more coin on a full balance must leave it full.
    gm->Profile->Coin = std::numeric_limits<int32_t>::max();
    gm->AddCurrency(&coins);
    EXPECT_EQ(gm->Profile->Coin, std::numeric_limits<int32_t>::max());
    EXPECT_FALSE(gm->HasEnoughCurrency(nullptr));
    gm->AddCurrency(nullptr);
    // With the profile gone there is no balance to read or write, so the check says no and the
    // other two calls have to return without touching it.
    gm->Profile.reset();
    EXPECT_FALSE(gm->HasEnoughCurrency(&coins));
    gm->AddCurrency(&coins);
    gm->SubtractCurrency(&coins);
}

// Null and empty maps are ignored, so the pointer stays null until there is something to own.
// After that the manager shares the caller's first map, and later counts are added into it: 1 and
// 2 copies of 1001 become 3, visible through the caller's own pointer.
TEST_F(EconomyTest, AddObstaclesTakesTheFirstMapOverAndMergesLaterOnes) {
    gm->AddObstacles(nullptr);
    gm->AddObstacles(std::make_shared<ObstacleCountMap>());
    EXPECT_FALSE(gm->OwnedObstacles);

    auto first = std::make_shared<ObstacleCountMap>(ObstacleCountMap{{1001, 1}});
    gm->AddObstacles(first);
    EXPECT_EQ(gm->OwnedObstacles, first) << "the map itself, not a copy";

    gm->AddObstacles(std::make_shared<ObstacleCountMap>(ObstacleCountMap{{1001, 2}, {1007, 1}}));
    EXPECT_EQ(*first, (ObstacleCountMap{{1001, 3}, {1007, 1}}));
}

TEST_F(EconomyTest, FindsShopPacksByExactProductId) {
    EXPECT_EQ(gm->FindProduct("a"), nullptr) << "no configuration";
    gm->Config = std::make_shared<GameConfig>();
    EXPECT_EQ(gm->FindProduct("a"), nullptr) << "no shop";
    gm->Config->Shop = json::MakeList<ShopConfig>(std::vector<ShopConfig>(4));
    (*gm->Config->Shop)[0].ProductId = "coins.small";
    (*gm->Config->Shop)[1].ProductId = "gems";
    (*gm->Config->Shop)[2].ProductId = "gems";
    // Two packs share this id and the earlier one wins. The result points into the shop list
    // itself, not at a copy.
    EXPECT_EQ(gm->FindProduct("gems"), &(*gm->Config->Shop)[1]);
    // The comparison is case-sensitive, and the next check shows that a leading part of an id is
    // not enough.
    EXPECT_EQ(gm->FindProduct("Gems"), nullptr);
    EXPECT_EQ(gm->FindProduct("coins"), nullptr);
    EXPECT_EQ(gm->FindProduct(""), nullptr) << "a pack without a product id is not the empty one";
}

// Valid indices 2 to 12 correspond to ids 1001 to 1011, a fixed distance of 999. Values outside
// either range fall back to the last obstacle, including an id passed as an index (1005) and an
// index passed as an id (3).
TEST_F(EconomyTest, ObstacleIndicesAndIdsConvertWithTheLastObstacleForAnythingElse) {
    struct Case {
        int index, id;
    };
    for (const Case& c : {Case{2, 1001}, Case{6, 1005}, Case{12, 1011}})
        EXPECT_EQ(GameManager::ObstacleIndexToId(c.index), c.id) << c.index;
    for (int index : {0, 1, 13, -1, 1005}) EXPECT_EQ(GameManager::ObstacleIndexToId(index), 1011) << index;
    for (const Case& c : {Case{2, 1001}, Case{6, 1005}, Case{12, 1011}})
        EXPECT_EQ(GameManager::ObstacleIdToIndex(c.id), c.index) << c.id;
    for (int id : {1000, 1012, 0, 3}) EXPECT_EQ(GameManager::ObstacleIdToIndex(id), 12) << id;
}

// Elapsed time is cut to the cap, divided into whole periods and multiplied by the rate of the
// step reached. With 4 owned the rate is 20, so 1300 s is two periods, 40 coins, and 100 s into
// the third leaves 500 s. After 5000 s the cap of 3000 allows five periods, 100 coins. A claim 50
// s in the future lengthens the wait to 650, and reaching no step gives zero for both.
TEST_F(EconomyTest, IncomeAccruesInWholePeriodsAtTheHighestStepReachedUpToTheCap) {
    struct Case {
        std::vector<std::pair<int, int>> steps;
        int owned;
        int64_t since;
        int coin, time;
    };
    // Steps must be listed by rising count. In the last case below, 4 owned does not reach the 5
    // in the middle, so the 3 behind it is not used and the rate stays 10.
    const std::vector<std::pair<int, int>> table{{0, 10}, {3, 20}, {6, 40}};
    for (const Case& c :
         {Case{table, 4, 1300, 40, 500}, Case{table, 4, 5000, 100, 600}, Case{table, 4, 300, 0, 300},
          Case{table, 4, 600, 20, 600}, Case{table, 4, 599, 0, 1}, Case{table, 6, 3599, 200, 600},
          Case{table, 0, 1200, 20, 600}, Case{table, 4, -50, 0, 650}, Case{{{2, 10}}, 1, 5000, 0, 0},
          Case{{{0, 10}, {5, 30}, {3, 20}}, 4, 600, 10, 600}}) {
        SetIncome(c.steps, 600, 3000);
        Own(c.owned);
        EXPECT_EQ(IncomeAfter(c.since), std::make_pair(c.coin, c.time))
            << c.owned << " owned, " << c.since << " s";
    }
    // A cap that is not a whole number of periods leaves the remainder to wait.
    SetIncome(table, 600, 3100);
    Own(4);
    // 3100 s holds five periods and 100 s over, hence 100 coins and 500 s left.
    EXPECT_EQ(IncomeAfter(100000), std::make_pair(100, 500));
}

TEST_F(EconomyTest, IncomeIsNothingWithoutItsInputs) {
    const std::vector<std::pair<int, int>> table{{0, 10}};
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    for (const Case& c :
         {Case{"no configuration", [&] { gm->Config.reset(); }},
          Case{"no general settings", [&] { gm->Config->General.reset(); }},
          Case{"no steps", [&] { gm->Config->CoinGenerationRates.reset(); }},
          Case{"empty steps", [&] { gm->Config->CoinGenerationRates->clear(); }},
          Case{"zero period", [&] { gm->Config->General->IdleCoinPeriodInSeconds = 0; }},
          Case{"negative period", [&] { gm->Config->General->IdleCoinPeriodInSeconds = -600; }},
          Case{"no owned obstacles", [&] { gm->OwnedObstacles.reset(); }},
          Case{"no profile", [&] { gm->Profile.reset(); }}}) {
        // Everything is rebuilt before each case, the profile included, because a spoiled input
        // would otherwise stay missing for the cases after it.
        SetIncome(table, 600, 3000);
        Own(2);
        gm->Profile = std::make_shared<PlayerProfile>();
        c.spoil();
        // Unspoiled, these inputs would give 20 coins and 500 s, so the zeros come from the one
        // input taken away.
        EXPECT_EQ(IncomeAfter(1300), std::make_pair(0, 0)) << c.name;
    }
    SetIncome(table, 600, -5);  // a negative cap earns nothing and waits a whole period
    Own(2);
    gm->Profile = std::make_shared<PlayerProfile>();
    // The wait is 600 and not 605, so a negative cap counts as zero time, unlike a claim in the
    // future.
    EXPECT_EQ(IncomeAfter(1300), std::make_pair(0, 600));
}
