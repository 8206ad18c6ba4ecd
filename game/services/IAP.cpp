/*
 * Runs in-app purchases from the store's product list to the server's verdict. Init registers the
 * active shop entries, and OnInitialized keeps the store's controller and copies its localised
 * prices into the game configuration. InitiatePurchase starts a purchase, ProcessPurchase records
 * it as pending, and FinishPurchase has the server validate it before it is confirmed to the
 * store. _block and the _purchases list together admit one purchase at a time. The store must be
 * polled from Update and reports back through the On… methods and ProcessPurchase.
 */
#include "game/services/IAP.hpp"

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/Template.hpp"
#include "engine/json/Json.hpp"
#include "engine/services/LocalTestStore.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"

std::function<std::unique_ptr<store::StoreService>()>& IAP::StoreFactory() {
    // A function-local static is built on first use, so the factory can be set from other static
    // initialisers in whatever order they run.
    static std::function<std::unique_ptr<store::StoreService>()> factory;
    return factory;
}

void IAP::UseLocalTestStore(std::filesystem::path dataFolder, std::string storeKey,
                            std::function<std::shared_ptr<store::PurchaseSheet>()> sheet) {
    // Everything is captured by value because the factory runs later, in Awake. It therefore has
    // to be installed before the component wakes.
    StoreFactory() = [dataFolder, storeKey, sheet]() -> std::unique_ptr<store::StoreService> {
        store::LocalTestStoreSettings settings;
        settings.file = dataFolder / store::LocalTestStore::PendingFile;
        settings.storeKey = storeKey;
        // Given as a function, so the user id is looked up when the store asks and not fixed when
        // the store is created. It is empty while there is no hub.
        settings.account = [] {
            return NakamaHub::Instance ? NakamaHub::Instance->GetUserId() : std::string();
        };
        std::string reason;
        if (auto text = Assets::ReadText(store::LocalTestStore::CatalogueAsset))
            settings.catalogue = store::LocalTestStore::ReadCatalogue(*text, &reason);
        else
            reason = "the file is missing";
        // An empty catalogue only causes a warning; the store is still created, with nothing to
        // sell.
        if (settings.catalogue.empty())
            Log::Warning("[IAP] the local test store's catalogue {}: {}",
                         store::LocalTestStore::CatalogueAsset,
                         reason.empty() ? "it lists no products" : reason);
        if (sheet) settings.sheet = sheet();
        return std::make_unique<store::LocalTestStore>(std::move(settings));
    };
}

void IAP::Awake() {
    Instance = this;
    // Without a factory _store stays null, and Init then reports PurchasingUnavailable.
    if (StoreFactory()) _store = StoreFactory()();
}

void IAP::OnDestroy() {
    // Another IAP may have taken over Instance in its own Awake; that one must not be cleared.
    if (Instance.Get() == this) Instance = nullptr;
    // Both pointers are borrowed from the store's initialisation callback, so they are dropped
    // before the store itself goes.
    _storeController = nullptr;
    _storeExtensionProvider = nullptr;
    _store.reset();
}

void IAP::Update() {
    if (_store) _store->Poll();
}

void IAP::Init() {
    if (IsInitialized() || _initializing) return;
    if (!_store) {
        OnInitializeFailed(store::InitializationFailureReason::PurchasingUnavailable,
                           "this build has no store");
        return;
    }
    store::Configuration configuration;
    // Captures this without ownership, so the store must not outlive the component; OnDestroy
    // resets it.
    configuration.onDeferred = [this](const store::Product& product) { OnDeferredPurchase(product); };
    const GameManager* game = GameManager::Instance.Get();
    // The game configuration should be loaded by now: without it the store is still initialised,
    // but with no products.
    if (game && game->Config && game->Config->Shop)
        for (const ShopConfig& entry : *game->Config->Shop)
            if (entry.Active && entry.ProductId)
                configuration.AddProduct(*entry.ProductId, store::ProductType::Consumable);
    // Set before the call, because the store may answer within it and both answers clear the flag.
    _initializing = true;
    _store->Initialize(std::move(configuration), *this);
}

void IAP::OnInitialized(store::Controller& controller, store::Extensions& extensions) {
    _initializing = false;
    Log::Info("[IAP] In-App Purchasing successfully initialized");
    _storeController = &controller;
    _storeExtensionProvider = &extensions;
    // Prices are only filled in if the configuration exists; the store counts as initialised
    // either way.
    GameManager* game = GameManager::Instance.Get();
    if (!game || !game->Config || !game->Config->Shop) return;
    for (const store::Product& product : controller.Products()) {
        for (ShopConfig& entry : *game->Config->Shop) {
            // An entry without a product id differs from every product and is skipped. The search
            // stops at the first match, so a second entry with the same id would keep its old
            // price.
            if (entry.ProductId != product.id) continue;
            entry.Price = product.localizedPriceString;
            break;
        }
    }
}

void IAP::OnInitializeFailed(store::InitializationFailureReason reason, const std::string& message) {
    // Cleared so that Init can be tried again after a failure.
    _initializing = false;
    std::string line =
        fmt::format("[IAP] Purchasing failed to initialize. Reason: {}", store::ToString(reason));
    if (!message.empty()) line += ", More details: " + message;
    // The text goes in as an argument, so braces in the store's message are not taken for format
    // fields.
    Log::Warning("{}", line);
}

void IAP::OnDeferredPurchase(const store::Product& product) {
    Log::Info("[IAP] Purchase of {} is deferred", product.id);
}

void IAP::InitiatePurchase(const std::string& productId) {
    // The opening quote is closed by each message below, after the product id.
    const std::string refused = "[IAP] Purchase failed - Product: '" + productId;
    // The list is checked as well as the flag, since a recorded purchase still awaiting validation
    // must also hold back a new one.
    if (_block || !_purchases.empty()) {
        Log::Info("{}', another purchase is in progress", refused);
        return;
    }
    if (!IsInitialized()) {
        Log::Info("{}', purchasing not initialized", refused);
        return;
    }
    const store::Product* product = _storeController->WithId(productId);
    if (!product || !product->availableToPurchase) {
        Log::Info("{}', product is not available to purchase", refused);
        return;
    }
    // Set before the call, because a failure reported within it clears the flag again; set
    // afterwards, it would block later purchases.
    _block = true;
    _storeController->InitiatePurchase(*product);
}

store::ProcessingResult IAP::ProcessPurchase(const store::Product& purchased) {
    // A deferred purchase is not paid yet, so it is neither recorded nor announced.
    if (_storeExtensionProvider && _storeExtensionProvider->IsPurchasedProductDeferred(purchased))
        return store::ProcessingResult::Pending;
    AddPurchase(purchased);
    Log::Info("[IAP] Purchase succeeded - Product: {}", purchased.id);
    EventManager::Broadcast("iap:succeeded", purchased.id);
    // Pending keeps the purchase open at the store until FinishPurchase confirms it. The success
    // broadcast above means only that the store delivered it, not that the server accepted it.
    return store::ProcessingResult::Pending;
}

void IAP::OnPurchaseFailed(const store::Product& product, store::PurchaseFailureReason reason) {
    _block = false;
    Log::Info("[IAP] Purchase failed - Product: '{}', PurchaseFailureReason: {}", product.id,
              store::ToString(reason));
    EventManager::Broadcast("iap:failed", product.id);
}

// Returns the id of the first recorded purchase that has a receipt, or an empty string if there is
// none. FinishPurchase accepts that id.
std::string IAP::GetPendingPurchase() {
    for (const store::Product& product : _purchases) {
        // The receipt is a secret of the purchase and stays out of the log.
        Log::Info("[IAP] Pending purchase - id: {}, transactionID: {}", product.id, product.transactionId);
        if (product.hasReceipt) return product.id;
    }
    return {};
}

// The pointer leads into _purchases and must not be kept across a change of the list.
const store::Product* IAP::FindPurchase(const std::string& productId) const {
    for (const store::Product& product : _purchases)
        if (product.id == productId) return &product;
    return nullptr;
}

void IAP::RemovePurchase(const store::Product& product) {
    const std::string id = product.id;
    for (auto it = _purchases.begin(); it != _purchases.end(); ++it) {
        if (it->id != id) continue;
        _purchases.erase(it);
        // Erasing invalidates the iterator, so the loop ends here, and just one entry is removed
        // even if several share the id.
        return;
    }
}

// The id is taken by value, so the coroutine keeps its own copy while suspended. The result is
// nullopt if the purchase is unknown, unanswered or refused; an accepted purchase without rewards
// gives an empty list.
Task<std::optional<std::vector<Resource>>> IAP::FinishPurchase(std::string productId) {
    const store::Product* found = FindPurchase(productId);
    if (!found) co_return std::nullopt;
    // A copy: the list may change while the answer is on its way.
    const store::Product product = *found;
    auto receipt = json::Read<Receipt>(product.receipt);
    ValidatePurchaseRequest request;
    request.Store = ClientStore::GOOGLE_PLAY;
    // The receipt may fail to parse, be a JSON null or lack a payload. The request then goes out
    // without one, and the verdict is left to the server.
    if (receipt && *receipt && (*receipt)->Payload) request.Receipt = *(*receipt)->Payload;
    Task<CallResult<ValidatePurchaseResponse>> call = MetaHub::ValidatePurchase(std::move(request));
    CallResult<ValidatePurchaseResponse> response = co_await call;
    // No answer: still pending, offered again later, and no new purchase meanwhile.
    if (!response || !response->Data) {
        if (!response) Log::Warning("validate_purchase: {}", response.Error().message);
        co_return std::nullopt;
    }
    if (response->Data->Ok) {
        // Confirmed only after the server's approval: confirming earlier would close the purchase
        // at the store even if the answer never came.
        if (_storeController) _storeController->ConfirmPendingPurchase(product);
        RemovePurchase(product);
        _block = false;
        std::vector<Resource> rewards;
        if (response->Data->Rewards) rewards = *response->Data->Rewards;
        co_return rewards;
    }
    Log::Warning("[IAP] Purchase validation failed - Product: {}", product.id);
    // A refusal also frees the way for a new purchase, but ConfirmPendingPurchase is not called
    // for this one.
    RemovePurchase(product);
    _block = false;
    co_return std::nullopt;
}
