#pragma once
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/PurchaseSheet.hpp"
#include "engine/services/Store.hpp"

namespace store {

// What the local test store does with a purchase instead of asking its sheet: tests script
// deferred and failed purchases this way.
enum class TestOutcome { Pay, Cancel, Decline, Defer };

struct LocalTestStoreSettings {
    // Where the paid purchases wait for their confirmation (the data folder's test-store.json).
    std::filesystem::path file;
    // The key the game server checks the receipts with (its --store-key).
    std::string storeKey;
    // The player the receipts are issued to: the game server's user id.
    std::function<std::string()> account;
    // The products the store offers, by id, with their localized price texts.
    std::map<std::string, std::string> catalogue;
    // Asks the player to buy or cancel; a scripted sheet that buys when none is given.
    std::shared_ptr<PurchaseSheet> sheet;
    // False: the store fails to initialise, as on a device without the store's app.
    bool available = true;
};

// The app store for desktops and tests. A purchase is paid on its sheet; the paid transaction
// is written to the data folder (atomically, owner-only: it holds the receipt) before the game
// hears of it, and stays there until the game confirms it, so one that the game never
// confirmed, even across a kill, is delivered again after the next initialisation. Receipts are
// what the bundled server's test store expects: "<base64url(JSON)>.<base64url(HMAC-SHA256(key,
// first part))>" with the transaction, product, player and time.
class LocalTestStore final : public StoreService, public Controller, public Extensions {
public:
    // A transaction paid (or deferred) and not yet confirmed.
    struct Transaction {
        std::string transactionId;
        std::string productId;
        std::string receipt;
        bool deferred = false;
    };

    explicit LocalTestStore(LocalTestStoreSettings settings);

    void Initialize(Configuration configuration, Listener& listener) override;
    void Poll() override;

    const std::vector<Product>& Products() const override { return _products; }
    const Product* WithId(std::string_view id) const override;
    void InitiatePurchase(const Product& product) override;
    void ConfirmPendingPurchase(const Product& product) override;
    bool IsPurchasedProductDeferred(const Product& product) const override;

    // The next purchase ends so instead of showing the sheet.
    void ScriptNext(TestOutcome outcome) { _script.push_back(outcome); }
    // The first deferred payment goes through: it is delivered again, paid. False when none waits.
    bool CompleteDeferred();
    const std::vector<Transaction>& Pending() const { return _pending; }

    // The signed receipt payload the game server's test store checks.
    static std::string SignPayload(const std::string& transactionId, const std::string& productId,
                                   const std::string& userId, int64_t purchaseTime,
                                   const std::string& storeKey);
    static constexpr const char* StoreName = "LocalTestStore";
    // The catalogue file's products ({"Products": [{"ProductId", "Price"}]}); empty for a text
    // that is not one, with the reason.
    static std::map<std::string, std::string> ReadCatalogue(const std::string& text,
                                                            std::string* reason = nullptr);
    static constexpr const char* CatalogueAsset = "store/Catalogue.json";
    static constexpr const char* PendingFile = "test-store.json";

private:
    void Later(std::function<void()> step) { _steps.push_back(std::move(step)); }
    void Finish(const Product& product, TestOutcome outcome);
    void Deliver(const Transaction& transaction);
    Product Purchased(const Transaction& transaction) const;
    void Load();
    bool Save();

    LocalTestStoreSettings _settings;
    Listener* _listener = nullptr;
    Configuration _configuration;
    std::vector<Product> _products;
    std::vector<Transaction> _pending;
    std::deque<TestOutcome> _script;
    std::vector<std::function<void()>> _steps;
    bool _initialized = false;
    bool _purchasing = false;
};

}  // namespace store
