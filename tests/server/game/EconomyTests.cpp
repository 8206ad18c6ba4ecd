#include <gtest/gtest.h>

#include "server/game/Economy.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/StoreReceipt.hpp"

TEST(ObstaclePrice, RisesPerCopyThenTakesTheDiscount) {
    ObstacleShopConfig o;
    o.Gem = 10;
    o.InflationRate = 50;
    o.Discount = 20;
    struct Case {
        int owned, price;
    };
    for (const Case& c : {Case{0, 8}, Case{1, 12}, Case{2, 18}}) EXPECT_EQ(economy::ObstaclePrice(o, c.owned), c.price) << c.owned;
    // Thousands of copies saturate instead of wrapping round to a negative price.
    o.Discount = 0;
    EXPECT_EQ(economy::ObstaclePrice(o, 5000), INT32_MAX);
}

TEST(IdleIncome, PaysWholePeriodsAtTheHighestStepReached) {
    GameConfig config;
    config.General = std::make_shared<GeneralConfig>();
    config.General->IdleCoinPeriodInSeconds = 600;
    config.General->IdleCoinMaxDuration = 3000;
    config.CoinGenerationRates = json::MakeList<CoinGenerationRate>({{0, 10, 0}, {3, 20, 0}, {6, 40, 0}});
    struct Case {
        int64_t owned, elapsed, coin, secondsToNext;
    };
    for (const Case& c : {Case{4, 1300, 40, 500}, Case{4, 5000, 100, 600}, Case{4, 300, 0, 300}, Case{7, 600, 40, 600}}) {
        auto income = economy::CalculateIncome(config, c.owned, c.elapsed);
        EXPECT_EQ(income.coin, c.coin) << c.owned << "/" << c.elapsed;
        EXPECT_EQ(income.secondsToNext, c.secondsToNext) << c.owned << "/" << c.elapsed;
    }
    config.CoinGenerationRates = json::MakeList<CoinGenerationRate>({{2, 10, 0}});
    EXPECT_EQ(economy::CalculateIncome(config, 1, 5000).coin, 0) << "below the first step";
    config.CoinGenerationRates = json::MakeList<CoinGenerationRate>({{0, 10, 0}, {5, 30, 0}, {3, 20, 0}});
    EXPECT_EQ(economy::CalculateIncome(config, 4, 600).coin, 10) << "the walk stops at the first step not reached";
    config.General->IdleCoinPeriodInSeconds = 0;
    EXPECT_EQ(economy::CalculateIncome(config, 4, 6000).coin, 0);
}

TEST(ServerContent, BuiltInCopiesParseAndCarryTheNewPlayer) {
    auto content = GameContent::Builtin();
    EXPECT_GT(content->ConfigVersion(), 0);
    EXPECT_GT(content->LocalizationVersion(), 0);
    EXPECT_FALSE(content->NewPlayerResources().empty());
    EXPECT_EQ(economy::UnlockLevel(content->Config(), 1004), 3);
    EXPECT_EQ(economy::UnlockLevel(content->Config(), 1000), 1);
}

TEST(StoreReceipt, VerifiesOnlyWhatTheStoreKeySigned) {
    StoreReceipt r{"txn-9", "com.racer.gems.small", "user-1", 1700000000};
    std::string signed_ = r.Sign("key");
    auto back = StoreReceipt::Verify(signed_, "key");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::tie(back->transactionId, back->productId, back->userId, back->purchaseTime),
              std::tie(r.transactionId, r.productId, r.userId, r.purchaseTime));
    EXPECT_FALSE(StoreReceipt::Verify(signed_, "other"));
    EXPECT_FALSE(StoreReceipt::Verify(signed_ + "x", "key"));
    EXPECT_FALSE(StoreReceipt::Verify("", "key"));
    StoreReceipt noTransaction{"", "p", "u", 0};
    EXPECT_FALSE(StoreReceipt::Verify(noTransaction.Sign("key"), "key")) << "no transaction id";
}
