#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Base64.hpp"
#include "base/Files.hpp"
#include "base/Log.hpp"
#include "engine/services/LocalTestStore.hpp"
#include "tests/support/TempDir.hpp"

using namespace store;

namespace {
std::string Str(const boost::json::value& v) {
    return v.is_string() ? std::string(v.as_string()) : "(not text)";
}

// Writes down every call the store makes, and answers purchases as the game does: pending.
class Recorder final : public Listener {
public:
    void OnInitialized(Controller& c, Extensions& e) override {
        controller = &c;
        extensions = &e;
        calls.push_back("initialized");
    }
    void OnInitializeFailed(InitializationFailureReason reason, const std::string&) override {
        calls.push_back("init failed " + std::string(ToString(reason)));
    }
    ProcessingResult ProcessPurchase(const Product& purchased) override {
        const bool deferred = extensions->IsPurchasedProductDeferred(purchased);
        calls.push_back((deferred ? "deferred " : "paid ") + purchased.id);
        if (!deferred) purchases.push_back(purchased);
        return ProcessingResult::Pending;
    }
    void OnPurchaseFailed(const Product& product, PurchaseFailureReason reason) override {
        calls.push_back("failed " + product.id + " " + std::string(ToString(reason)));
    }

    Controller* controller = nullptr;
    Extensions* extensions = nullptr;
    std::vector<std::string> calls;
    std::vector<Product> purchases;
};

// A store in the folder with two products on offer and a third the game registers but the store
// lacks, started and polled once.
struct Started {
    explicit Started(const std::filesystem::path& folder, std::shared_ptr<ScriptedSheet> sheet = nullptr,
                     std::string key = "test-key") {
        LocalTestStoreSettings settings;
        settings.file = folder / LocalTestStore::PendingFile;
        settings.storeKey = std::move(key);
        settings.account = [] { return std::string("user-1"); };
        settings.catalogue = {{"pack.coins", "US$0.99"}, {"pack.gems", "US$4.99"}};
        settings.sheet = sheet;
        store = std::make_unique<LocalTestStore>(settings);
        Configuration configuration;
        configuration.AddProduct("pack.coins", ProductType::Consumable);
        configuration.AddProduct("pack.gems", ProductType::Consumable);
        configuration.AddProduct("pack.unknown", ProductType::Consumable);
        configuration.onDeferred = [this](const Product& p) {
            recorder.calls.push_back("on deferred " + p.id);
        };
        store->Initialize(std::move(configuration), recorder);
        store->Poll();
    }
    void Buy(const std::string& id) {
        Product asked;
        asked.id = id;
        store->InitiatePurchase(store->WithId(id) ? *store->WithId(id) : asked);
        store->Poll();
        store->Poll();
    }
    std::vector<std::string> Calls() { return std::exchange(recorder.calls, {}); }

    Recorder recorder;
    std::unique_ptr<LocalTestStore> store;
};

class LocalTestStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetEcho(false); }
    void TearDown() override { Log::SetEcho(true); }
    TempDir dir;
};
}  // namespace

TEST_F(LocalTestStoreTest, OffersOnlyWhatItsCatalogueHoldsAtItsPrices) {
    Started s(dir.Path());
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"initialized"});
    ASSERT_EQ(s.store->Products().size(), 2u);
    EXPECT_EQ(s.store->WithId("pack.gems")->localizedPriceString, "US$4.99");
    EXPECT_EQ(s.store->WithId("pack.unknown"), nullptr);
    s.Buy("pack.unknown");
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"failed pack.unknown ProductUnavailable"});
}

// The receipt is the JSON the game reads, and its payload is signed over its first part with the
// store key, naming the transaction, the product and the player.
TEST_F(LocalTestStoreTest, APaidPurchaseCarriesASignedReceiptForThePlayer) {
    Started s(dir.Path());
    s.Calls();
    s.Buy("pack.coins");
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"paid pack.coins"});
    ASSERT_EQ(s.recorder.purchases.size(), 1u);
    const Product& paid = s.recorder.purchases[0];
    ASSERT_TRUE(paid.hasReceipt);
    const boost::json::object receipt = boost::json::parse(paid.receipt).as_object();
    EXPECT_EQ(Str(receipt.at("Store")), LocalTestStore::StoreName);
    EXPECT_EQ(Str(receipt.at("TransactionID")), paid.transactionId);
    const std::string payload(receipt.at("Payload").as_string());
    const std::string body = payload.substr(0, payload.find('.'));
    const boost::json::object facts = boost::json::parse(*Base64::Decode(body)).as_object();
    EXPECT_EQ(Str(facts.at("TransactionId")), paid.transactionId);
    EXPECT_EQ(Str(facts.at("ProductId")), "pack.coins");
    EXPECT_EQ(Str(facts.at("UserId")), "user-1");
    EXPECT_EQ(payload, LocalTestStore::SignPayload(paid.transactionId, "pack.coins", "user-1",
                                                   facts.at("PurchaseTime").as_int64(), "test-key"));
    EXPECT_NE(payload, LocalTestStore::SignPayload(paid.transactionId, "pack.coins", "user-1",
                                                   facts.at("PurchaseTime").as_int64(), "other-key"));
}

// What was paid and not confirmed survives the store (a kill) and comes again, in order; what
// was confirmed never does.
TEST_F(LocalTestStoreTest, UnconfirmedPurchasesComeAgainAfterARestartAndConfirmedOnesDoNot) {
    std::vector<Product> paid;
    {
        Started s(dir.Path());
        s.Buy("pack.coins");
        s.Buy("pack.gems");
        s.Buy("pack.coins");
        paid = s.recorder.purchases;
        ASSERT_EQ(paid.size(), 3u);
        s.store->ConfirmPendingPurchase(paid[2]);
    }
    EXPECT_EQ(std::filesystem::status(dir.Path() / LocalTestStore::PendingFile).permissions() &
                  std::filesystem::perms::group_all,
              std::filesystem::perms::none)
        << "the receipts are for the owner's eyes only";
    Started again(dir.Path());
    EXPECT_EQ(again.Calls(), (std::vector<std::string>{"initialized", "paid pack.coins", "paid pack.gems"}));
    ASSERT_EQ(again.recorder.purchases.size(), 2u);
    EXPECT_EQ(again.recorder.purchases[0].transactionId, paid[0].transactionId);
    EXPECT_EQ(again.recorder.purchases[0].receipt, paid[0].receipt);
    again.store->ConfirmPendingPurchase(again.recorder.purchases[0]);
    again.store->ConfirmPendingPurchase(again.recorder.purchases[1]);
    Started third(dir.Path());
    EXPECT_EQ(third.Calls(), std::vector<std::string>{"initialized"});
}

TEST_F(LocalTestStoreTest, ScriptedOutcomesAndTheSheetsChoice) {
    auto sheet = std::make_shared<ScriptedSheet>();
    Started s(dir.Path(), sheet);
    s.Calls();
    struct Case {
        std::function<void()> script;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {[&] { sheet->Script(SheetChoice::Cancel); }, {"failed pack.gems UserCancelled"}},
        {[&] { s.store->ScriptNext(TestOutcome::Cancel); }, {"failed pack.gems UserCancelled"}},
        {[&] { s.store->ScriptNext(TestOutcome::Decline); }, {"failed pack.gems PaymentDeclined"}},
        {[&] { s.store->ScriptNext(TestOutcome::Defer); }, {"on deferred pack.gems", "deferred pack.gems"}},
    };
    for (const Case& c : cases) {
        c.script();
        s.Buy("pack.gems");
        EXPECT_EQ(s.Calls(), c.calls);
    }
    EXPECT_EQ(sheet->Shown(), 1) << "a scripted outcome skips the sheet";
    EXPECT_TRUE(s.recorder.purchases.empty());
    // The deferred payment goes through later, and is a purchase like any other from then on.
    ASSERT_TRUE(s.store->CompleteDeferred());
    s.store->Poll();
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"paid pack.gems"});
    EXPECT_FALSE(s.store->CompleteDeferred());
    Started again(dir.Path());
    EXPECT_EQ(again.Calls(), (std::vector<std::string>{"initialized", "paid pack.gems"}));
}

TEST_F(LocalTestStoreTest, OnePurchaseAtATimeOnTheSheet) {
    auto sheet = std::make_shared<ScriptedSheet>();
    Started s(dir.Path(), sheet);
    s.Calls();
    s.store->InitiatePurchase(*s.store->WithId("pack.coins"));
    s.store->InitiatePurchase(*s.store->WithId("pack.gems"));
    s.store->Poll();
    s.store->Poll();
    EXPECT_EQ(s.Calls(),
              (std::vector<std::string>{"paid pack.coins", "failed pack.gems ExistingPurchasePending"}));
}

// A purchase the disk does not take is not taken from the player; a file that cannot be read is
// moved aside, never overwritten.
TEST_F(LocalTestStoreTest, APurchaseIsPaidOnlyOnceItIsWrittenDown) {
    dir.Write("blocked", "a file where the store's folder should be");
    Started s(dir.Path() / "blocked");
    s.Calls();
    s.Buy("pack.coins");
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"failed pack.coins Unknown"});
    EXPECT_TRUE(s.store->Pending().empty());

    dir.Write(LocalTestStore::PendingFile, "{\"Transactions\": [tru");
    Started corrupt(dir.Path());
    EXPECT_EQ(corrupt.Calls(), std::vector<std::string>{"initialized"});
    EXPECT_EQ(ReadFile(dir.Path() / (std::string(LocalTestStore::PendingFile) + ".corrupt")),
              "{\"Transactions\": [tru");
}

TEST_F(LocalTestStoreTest, ASwitchedOffStoreOrAnEmptyCatalogueFailsToInitialise) {
    for (bool available : {false, true}) {
        Recorder recorder;
        LocalTestStoreSettings settings;
        settings.available = available;
        LocalTestStore store(settings);
        Configuration configuration;
        configuration.AddProduct("pack.coins", ProductType::Consumable);
        store.Initialize(configuration, recorder);
        store.Poll();
        EXPECT_EQ(recorder.calls, std::vector<std::string>{available ? "init failed NoProductsAvailable"
                                                                     : "init failed PurchasingUnavailable"});
    }
}

TEST(LocalTestStoreCatalogue, ReadsProductsAndRefusesAnythingElse) {
    EXPECT_EQ(LocalTestStore::ReadCatalogue(R"({"Products":[{"ProductId":"a","Price":"1"},{"Price":"2"}]})"),
              (std::map<std::string, std::string>{{"a", "1"}}));
    std::string reason;
    EXPECT_TRUE(LocalTestStore::ReadCatalogue("[1]", &reason).empty());
    EXPECT_FALSE(reason.empty());
}
