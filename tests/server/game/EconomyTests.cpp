/*
 * Checks the server's built-in content and the signing of receipts without starting a server:
 * content comes from the built-in copies, and receipts are signed and verified with keys given in
 * the test.
 */
#include <gtest/gtest.h>

#include "rules/Economy.hpp"
#include "server/game/GameContent.hpp"
#include "server/game/StoreReceipt.hpp"

TEST(ServerContent, BuiltInCopiesParseAndCarryTheNewPlayer) {
    auto content = GameContent::Builtin();
    EXPECT_GT(content->ConfigVersion(), 0);
    EXPECT_GT(content->LocalizationVersion(), 0);
    EXPECT_FALSE(content->NewPlayerResources().empty());
    EXPECT_EQ(rules::UnlockLevel(content->Config(), 1004), 3);
    EXPECT_EQ(rules::UnlockLevel(content->Config(), 1000), 1);
}

TEST(StoreReceipt, VerifiesOnlyWhatTheStoreKeySigned) {
    StoreReceipt r{"txn-9", "com.racer.gems.small", "user-1", 1700000000};
    std::string signed_ = r.Sign("key");
    auto back = StoreReceipt::Verify(signed_, "key");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::tie(back->transactionId, back->productId, back->userId, back->purchaseTime),
              std::tie(r.transactionId, r.productId, r.userId, r.purchaseTime));
    EXPECT_FALSE(StoreReceipt::Verify(signed_, "other"));
    // One extra character is enough to break a text that verified above.
    EXPECT_FALSE(StoreReceipt::Verify(signed_ + "x", "key"));
    EXPECT_FALSE(StoreReceipt::Verify("", "key"));
    // The signature is genuine here, so the missing transaction id alone causes the refusal.
    StoreReceipt noTransaction{"", "p", "u", 0};
    EXPECT_FALSE(StoreReceipt::Verify(noTransaction.Sign("key"), "key")) << "no transaction id";
}
