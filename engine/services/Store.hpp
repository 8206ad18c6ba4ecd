#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The app store's in-app purchase service, as the game uses it: consumable products registered
// by id, an initialisation that hands the listener a controller (the products, purchases and
// their confirmation) and the store's extensions, and purchases that stay pending until the
// game confirms them, delivered again after every start until then.
//
// A phone's store plugs in here: its back end implements StoreService, Controller and
// Extensions over the platform's billing library and calls the Listener on the main thread
// (from Poll, or from its own main-thread callbacks). The receipt it hands over is the JSON
// object {"Store", "TransactionID", "Payload"} with the store's own proof in "Payload", which
// the game server checks. LocalTestStore is the back end for desktops and tests.
namespace store {

enum class ProductType { Consumable };

// A product as the store reports it; a purchased one carries its transaction and receipt.
struct Product {
    std::string id;
    std::string localizedPriceString;
    bool availableToPurchase = false;
    std::string transactionId;
    std::string receipt;
    bool hasReceipt = false;
};

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailureReason {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown
};
std::string_view ToString(InitializationFailureReason reason);
std::string_view ToString(PurchaseFailureReason reason);

// What the game tells the store about a delivered purchase: Pending keeps the transaction open
// (it is delivered again after the next initialisation until confirmed).
enum class ProcessingResult { Complete, Pending };

class Controller {
public:
    virtual ~Controller() = default;
    virtual const std::vector<Product>& Products() const = 0;
    // None for an id the store does not offer.
    virtual const Product* WithId(std::string_view id) const = 0;
    // Shows the store's own purchase interface; the outcome reaches the listener later.
    virtual void InitiatePurchase(const Product& product) = 0;
    // Finishes the purchase's transaction: it is never delivered again.
    virtual void ConfirmPendingPurchase(const Product& product) = 0;
};

class Extensions {
public:
    virtual ~Extensions() = default;
    // A purchase whose payment is still pending (a parent's approval, a cash payment).
    virtual bool IsPurchasedProductDeferred(const Product& product) const = 0;
};

class Listener {
public:
    virtual ~Listener() = default;
    virtual void OnInitialized(Controller& controller, Extensions& extensions) = 0;
    virtual void OnInitializeFailed(InitializationFailureReason reason, const std::string& message) = 0;
    virtual ProcessingResult ProcessPurchase(const Product& purchased) = 0;
    virtual void OnPurchaseFailed(const Product& product, PurchaseFailureReason reason) = 0;
};

struct Configuration {
    std::vector<std::pair<std::string, ProductType>> products;
    // Called when a purchase becomes deferred.
    std::function<void(const Product&)> onDeferred;

    void AddProduct(std::string id, ProductType type) { products.emplace_back(std::move(id), type); }
};

class StoreService {
public:
    virtual ~StoreService() = default;
    // Once; the listener must outlive the service.
    virtual void Initialize(Configuration configuration, Listener& listener) = 0;
    // Each frame on the main thread: the store's callbacks arrive from here.
    virtual void Poll() {}
};

}  // namespace store
