#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Files.hpp"
#include "engine/services/LocalTestStore.hpp"
#include "game/services/IAP.hpp"
#include "game/ui/components/ShopItems.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "server/nakama/Rpc.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
const std::string Frame = "Group/SafeArea/Frame/";
const std::string MiniPanel = "Group/SafeArea/Panel/";
constexpr const char* Starter = "com.racer.bundle.starter";   // 150 gems, 3000 coins, 2 of obstacle 1004
constexpr const char* PopularGems = "com.racer.gems.medium";  // 450 gems
constexpr int StarterObstacle = 1004;

// The shipped client at the main menu against the bundled server, buying on the local test store
// in its data folder with the server's store key. The store offers every shipped pack but the
// large coin chest, which the configuration still lists.
class PurchaseTest : public MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        UseStore(ServerHostSettings::DefaultStoreKey);
        ReachMainMenu();
        ASSERT_TRUE(IAP::Instance && IAP::Instance->IsInitialized());
    }
    void TearDown() override {
        IAP::StoreFactory() = nullptr;
        MatchTest::TearDown();
    }
    void UseStore(const std::string& storeKey) {
        IAP::StoreFactory() = [this, storeKey]() -> std::unique_ptr<store::StoreService> {
            store::LocalTestStoreSettings settings;
            settings.file = data.Path() / "client" / store::LocalTestStore::PendingFile;
            settings.storeKey = storeKey;
            settings.account = [] { return NakamaHub::Instance->GetUserId(); };
            settings.catalogue = store::LocalTestStore::ReadCatalogue(
                *Assets::ReadText(store::LocalTestStore::CatalogueAsset));
            settings.catalogue.erase("com.racer.coins.large");
            settings.sheet = sheet;
            return std::make_unique<store::LocalTestStore>(settings);
        };
    }
    // The client goes down without a word (the store's file is all that is left of it) and
    // starts again on the same data; the server restarts on its own data too.
    void Restart() {
        others.clear();
        server.reset();
        app.reset();
        clock.reset();
        ReachMainMenu();
        ASSERT_TRUE(IAP::Instance->IsInitialized());
    }
    IAP& Iap() { return *IAP::Instance; }
    store::LocalTestStore& Store() { return dynamic_cast<store::LocalTestStore&>(*Iap().Store()); }
    std::vector<std::string> PendingIds() {
        std::vector<std::string> ids;
        for (const store::Product& p : Iap().Purchases()) ids.push_back(p.id);
        return ids;
    }

    void OpenMiniShop() {
        ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Shop"), ClickResult::Clicked);
        app->RunFor(0.6);
        ASSERT_TRUE(Forms().IsFormOpen(FormId::MiniShop));
    }
    // Taps the pack and lets the store's sheet answer and the popups fade in.
    void Tap(const std::string& path) {
        ASSERT_EQ(Click(FormId::MiniShop, MiniPanel + path), ClickResult::Clicked) << path;
        app->RunFor(0.7);
    }
    void Claim() {
        ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward));
        ASSERT_EQ(Click(FormId::Reward, Frame + "Claim"), ClickResult::Clicked);
        ASSERT_TRUE(RunUntil([this] { return !Forms().IsFormOpen(FormId::Reward); }, 5));
        app->RunFor(0.6);
    }
    void DismissError(ErrorPopupMode expected) {
        ASSERT_TRUE(Forms().IsFormOpen(FormId::Error));
        EXPECT_EQ(Forms().GetForm<ErrorPopup>(FormId::Error)->Mode(), expected);
        ASSERT_EQ(Click(FormId::Error, "Group/SafeArea/DialogBox/Button_Ok"), ClickResult::Clicked);
        app->RunFor(0.6);
    }
    // The server's validation behind a switch: while it is on, the call never answers (an error
    // instead of an answer); `afterGranting` lets the server grant first and loses its answer.
    void LoseValidationAnswers(bool afterGranting) {
        RpcRegistry& rpcs = server->Nakama().Rpcs();
        auto original = std::make_shared<RpcRegistry>(rpcs);
        rpcs.Register(Rpc::ValidatePurchase,
                      [this, original, afterGranting](const RpcContext& context, const std::string& payload) {
                          if (!losing) return *original->Call(Rpc::ValidatePurchase, context, payload);
                          if (afterGranting) original->Call(Rpc::ValidatePurchase, context, payload);
                          return RpcResult::Fail(14, "unavailable");
                      });
        losing = true;
    }
    int ServerObstacles(int id) {
        Task<CallResult<PlayerObstacles>> call = MetaHub::GetPlayerObstacles();
        call.Start();
        app->RunUntil([&] { return call.IsDone(); }, 10);
        CallResult<PlayerObstacles> answer = call.Result();
        if (!answer || !answer->Data || !answer->Data->OwnedObstacles) return -1;
        auto it = answer->Data->OwnedObstacles->find(std::to_string(id));
        return it == answer->Data->OwnedObstacles->end() ? 0 : it->second;
    }
    int LocalObstacles(int id) { return Game().OwnedObstacles ? Game().OwnedObstacles->CountOf(id) : 0; }
    int LocalGems() { return Game().Profile->Gem; }

    std::shared_ptr<store::ScriptedSheet> sheet = std::make_shared<store::ScriptedSheet>();
    bool losing = false;
};
}  // namespace

// The mini shop's bundle at the store's price, bought, shown in the reward popup over the mini
// shop, claimed once: the server grants it, the cached profile and obstacles follow, and the
// store forgets the purchase.
TEST_F(PurchaseTest, TheMiniShopsBundleIsBoughtClaimedAndGrantedOnce) {
    const int coins = LocalCoins(), gems = LocalGems(), obstacles = LocalObstacles(StarterObstacle);
    OpenMiniShop();
    EXPECT_EQ(Text(FormId::MiniShop, MiniPanel + "Frame/ShopItemBundle/Cost/Text"), "US$2.99")
        << "the store's price replaces the configured one";
    Tap("Frame/ShopItemBundle");
    EXPECT_EQ(sheet->Shown(), 1);
    ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::MiniShop)) << "the popup opens over the mini shop";
    EXPECT_EQ(Text(FormId::Reward, Frame + "Title"), "Purchase");
    EXPECT_EQ(Text(FormId::Reward, Frame + "Reward"),
              "+150 <sprite name=\"gem\">  +3000 <sprite name=\"coin\">");
    EXPECT_EQ(PendingIds(), std::vector<std::string>{Starter});
    EXPECT_EQ(Store().Pending().size(), 1u);
    EXPECT_EQ(LocalCoins(), coins) << "nothing is granted before the claim";

    Claim();
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Error));
    EXPECT_EQ(LocalCoins(), coins + 3000);
    EXPECT_EQ(LocalGems(), gems + 150);
    EXPECT_EQ(LocalObstacles(StarterObstacle), obstacles + 2);
    const auto profile = ServerProfile();
    EXPECT_EQ(profile->Coin, LocalCoins());
    EXPECT_EQ(profile->Gem, LocalGems());
    EXPECT_EQ(ServerObstacles(StarterObstacle), LocalObstacles(StarterObstacle));
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_TRUE(Store().Pending().empty()) << "confirmed to the store";
    EXPECT_FALSE(Iap().Blocked());
    app->RunFor(1.1);
    EXPECT_EQ(Text(FormId::MiniShop, "Group/SafeArea/Header/Coin/Text"), std::to_string(coins + 3000));

    // Nothing comes back after a restart.
    Restart();
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_EQ(ServerProfile()->Coin, coins + 3000);
}

// While a paid pack waits for its claim, another tap buys nothing (the refusal's line) and the
// waiting pack is offered instead; a cancel on the sheet says so and frees the store at once.
TEST_F(PurchaseTest, ASecondPurchaseWaitsForThePendingOneAndACancelFreesTheStore) {
    OpenMiniShop();
    sheet->Script(store::SheetChoice::Cancel);
    Tap("Frame/ShopItemBundle");
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Reward));
    DismissError(ErrorPopupMode::Purchase);
    EXPECT_EQ(Text(FormId::Error, "Group/SafeArea/DialogBox/Text"), "The purchase did not go through.");
    EXPECT_FALSE(Iap().Blocked());
    EXPECT_EQ(Logged("[IAP] Purchase failed - Product: '" + std::string(Starter) +
                     "', PurchaseFailureReason: UserCancelled"),
              1);

    // Declined at the store: the same.
    Store().ScriptNext(store::TestOutcome::Decline);
    Tap("Frame/ShopItemBundle");
    DismissError(ErrorPopupMode::Purchase);

    Tap("Frame/ShopItemHorizontal/GemButton");
    ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward));
    ASSERT_EQ(PendingIds(), std::vector<std::string>{PopularGems});
    Forms().CloseForm(FormId::Reward);
    app->RunFor(0.6);
    const int shown = sheet->Shown();
    Tap("Frame/ShopItemBundle");
    EXPECT_EQ(sheet->Shown(), shown) << "no second sheet";
    EXPECT_EQ(Logged("[IAP] Purchase failed - Product: '" + std::string(Starter) +
                     "', another purchase is in progress"),
              1);
    ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward)) << "the waiting pack is offered";
    EXPECT_EQ(Text(FormId::Reward, Frame + "Reward"), "+450 <sprite name=\"gem\">");
    EXPECT_EQ(PendingIds(), std::vector<std::string>{PopularGems});
}

// A claim whose answer never comes says so and keeps the pack pending: no new purchase, and the
// main menu offers it again. If the server had granted it, the claim that gets through grants
// nothing more and the cached balance is the server's.
TEST_F(PurchaseTest, AClaimWithoutAnAnswerStaysPendingAndIsGrantedOnceLater) {
    for (bool afterGranting : {false, true}) {
        SCOPED_TRACE(afterGranting ? "the server granted, its answer was lost" : "the call failed");
        const int gems = ServerProfile()->Gem;
        OpenMiniShop();
        Tap("Frame/ShopItemHorizontal/GemButton");
        LoseValidationAnswers(afterGranting);
        Claim();
        DismissError(ErrorPopupMode::ClaimPurchase);
        EXPECT_EQ(Text(FormId::Error, "Group/SafeArea/DialogBox/Text"),
                  "Your purchase could not be confirmed yet. It will be offered again soon.");
        EXPECT_EQ(PendingIds(), std::vector<std::string>{PopularGems});
        EXPECT_EQ(Store().Pending().size(), 1u) << "not confirmed to the store";

        Forms().CloseForm(FormId::MiniShop);
        app->RunFor(0.6);
        Forms().GetForm<MainMenu>(FormId::Main)->ShowPopups();
        app->RunFor(0.6);
        ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward)) << "the main menu offers the pending pack";
        EXPECT_EQ(Text(FormId::Reward, Frame + "Reward"), "+450 <sprite name=\"gem\">");
        losing = false;
        Claim();
        EXPECT_FALSE(Forms().IsFormOpen(FormId::Error));
        EXPECT_EQ(ServerProfile()->Gem, gems + 450) << "granted once";
        EXPECT_EQ(LocalGems(), gems + 450);
        EXPECT_TRUE(PendingIds().empty());
        EXPECT_TRUE(Store().Pending().empty());
    }
}

// A receipt the server does not take (signed with another key: a forgery) grants nothing, is
// dropped without being confirmed, and so comes back after the next start.
TEST_F(PurchaseTest, ARefusedValidationDropsThePurchaseWithoutConfirmingIt) {
    UseStore("not-the-servers-key");
    Restart();
    const int gems = ServerProfile()->Gem;
    OpenMiniShop();
    Tap("Frame/ShopItemHorizontal/GemButton");
    Claim();
    DismissError(ErrorPopupMode::ClaimPurchase);
    EXPECT_EQ(Logged("[IAP] Purchase validation failed - Product: " + std::string(PopularGems)), 1);
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_FALSE(Iap().Blocked());
    EXPECT_EQ(ServerProfile()->Gem, gems);
    EXPECT_EQ(LocalGems(), gems);
    EXPECT_EQ(Store().Pending().size(), 1u);
    Restart();
    EXPECT_EQ(PendingIds(), std::vector<std::string>{PopularGems}) << "delivered again";
}

// Another player's receipt, signed with the right key, is no purchase of this player's.
TEST_F(PurchaseTest, AnotherPlayersReceiptIsRefused) {
    const std::string transaction = "someone-elses";
    boost::json::object receipt{
        {"Store", store::LocalTestStore::StoreName},
        {"TransactionID", transaction},
        {"Payload", store::LocalTestStore::SignPayload(transaction, Starter, "another-player", 0,
                                                       ServerHostSettings::DefaultStoreKey)}};
    boost::json::array list{boost::json::object{{"TransactionId", transaction},
                                                {"ProductId", Starter},
                                                {"Receipt", boost::json::serialize(receipt)},
                                                {"Deferred", false}}};
    ASSERT_TRUE(WriteFileAtomic(data.Path() / "client" / store::LocalTestStore::PendingFile,
                                boost::json::serialize(boost::json::object{{"Transactions", list}})));
    Restart();
    const int coins = ServerProfile()->Coin;
    ASSERT_EQ(PendingIds(), std::vector<std::string>{Starter});
    Forms().GetForm<MainMenu>(FormId::Main)->ShowPopups();
    app->RunFor(0.6);
    Claim();
    DismissError(ErrorPopupMode::ClaimPurchase);
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_EQ(ServerProfile()->Coin, coins);
    EXPECT_EQ(LocalCoins(), coins);
}

// The client is killed between paid and claimed: the next start delivers the purchase again,
// the main menu offers it, and the claim grants it once.
TEST_F(PurchaseTest, AKillBetweenPaidAndClaimedIsOfferedAgainAndGrantedOnce) {
    const int coins = ServerProfile()->Coin;
    OpenMiniShop();
    Tap("Frame/ShopItemBundle");
    ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward));
    Restart();
    EXPECT_EQ(PendingIds(), std::vector<std::string>{Starter});
    EXPECT_EQ(Logged("[IAP] Purchase succeeded - Product: " + std::string(Starter)), 2);
    Forms().GetForm<MainMenu>(FormId::Main)->ShowPopups();
    app->RunFor(0.6);
    Claim();
    EXPECT_EQ(ServerProfile()->Coin, coins + 3000);
    EXPECT_EQ(LocalCoins(), coins + 3000);
    Restart();
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_EQ(ServerProfile()->Coin, coins + 3000);
}

// Two purchases left unconfirmed are both delivered at start and offered one after the other.
TEST_F(PurchaseTest, TwoUnconfirmedPurchasesAtStartAreOfferedOneAfterTheOther) {
    const std::string user = NakamaHub::Instance->GetUserId();
    boost::json::array list;
    for (const char* product : {PopularGems, Starter}) {
        const std::string transaction = std::string("left-") + product;
        boost::json::object receipt{
            {"Store", store::LocalTestStore::StoreName},
            {"TransactionID", transaction},
            {"Payload", store::LocalTestStore::SignPayload(transaction, product, user, 0,
                                                           ServerHostSettings::DefaultStoreKey)}};
        list.push_back(boost::json::object{{"TransactionId", transaction},
                                           {"ProductId", product},
                                           {"Receipt", boost::json::serialize(receipt)},
                                           {"Deferred", false}});
    }
    ASSERT_TRUE(WriteFileAtomic(data.Path() / "client" / store::LocalTestStore::PendingFile,
                                boost::json::serialize(boost::json::object{{"Transactions", list}})));
    Restart();
    EXPECT_EQ(PendingIds(), (std::vector<std::string>{PopularGems, Starter}));
    const int gems = ServerProfile()->Gem;
    MainMenu& menu = *Forms().GetForm<MainMenu>(FormId::Main);
    for (int claimed : {450, 150}) {
        menu.ShowPopups();
        app->RunFor(0.6);
        Claim();
        EXPECT_EQ(ServerProfile()->Gem, gems + (claimed == 450 ? 450 : 600));
    }
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_EQ(LocalGems(), gems + 600);
}

// A pack the store does not offer keeps its configured price and cannot be bought; a deferred
// payment is not a purchase until it goes through.
TEST_F(PurchaseTest, AnUnknownProductAndADeferredPayment) {
    const ShopConfig* chest = Game().FindProduct("com.racer.coins.large");
    ASSERT_TRUE(chest);
    EXPECT_EQ(*chest->Price, "$9.99");
    EXPECT_EQ(*Game().FindProduct(Starter)->Price, "US$2.99");
    Iap().InitiatePurchase("com.racer.coins.large");
    EXPECT_EQ(Logged("[IAP] Purchase failed - Product: 'com.racer.coins.large', product is not available to "
                     "purchase"),
              1);
    EXPECT_FALSE(Iap().Blocked());
    // Tapped in the shop, it says the purchase did not go through.
    ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Shop"), ClickResult::Clicked);
    app->RunFor(0.6);
    ASSERT_EQ(Click(FormId::MiniShop, MiniPanel + "More"), ClickResult::Clicked);
    app->RunFor(0.6);
    GameObject& list = At(FormId::Shop, "Group/SafeArea/Panel/Scroll View/Viewport/Content");
    GameObject* tapped = nullptr;
    for (size_t i = 0; i < list.ChildCount(); ++i)
        if (auto* item = list.Child(i)->GetComponent<ShopItemSimple>();
            item && item->ProductId() == chest->ProductId)
            tapped = list.Child(i);
    ASSERT_TRUE(tapped);
    ASSERT_EQ(UiQuery::Click(*tapped), ClickResult::Clicked);
    app->RunFor(0.6);
    DismissError(ErrorPopupMode::Purchase);
    Forms().CloseForm(FormId::Shop);
    app->RunFor(0.6);

    OpenMiniShop();
    Store().ScriptNext(store::TestOutcome::Defer);
    Tap("Frame/ShopItemBundle");
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Reward));
    EXPECT_EQ(Logged("[IAP] Purchase of " + std::string(Starter) + " is deferred"), 1);
    EXPECT_TRUE(PendingIds().empty());
    EXPECT_TRUE(Iap().Blocked()) << "still the purchase in progress";
    ASSERT_TRUE(Store().CompleteDeferred());
    app->RunFor(0.7);
    ASSERT_TRUE(Forms().IsFormOpen(FormId::Reward));
    EXPECT_EQ(PendingIds(), std::vector<std::string>{Starter});
}
