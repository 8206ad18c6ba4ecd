#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Task.hpp"
#include "engine/json/Types.hpp"
#include "engine/services/PurchaseSheet.hpp"
#include "engine/services/Store.hpp"
#include "protocol/IAPReceipt.hpp"
#include "protocol/Resource.hpp"

// The shop's packs in the app store: every active pack is registered as a consumable, the
// store's prices replace the configured ones, and a paid purchase stays pending (not confirmed
// to the store) until the player claims it and the game server has validated its receipt. The
// store delivers what was paid and never confirmed again after the next start. One purchase at
// a time. Broadcasts "iap:succeeded" and "iap:failed" with the product id.
class IAP final : public Behaviour, public store::Listener {
public:
    using Receipt = IAPReceipt;

    static inline Ref<IAP> Instance;
    // Makes the store back end of each IAP as it is created (the program installs the local test
    // store, a phone build its platform's); without one, purchases stay unavailable.
    static std::function<std::unique_ptr<store::StoreService>()>& StoreFactory();
    // Installs the local test store as the factory: its purchases wait in the data folder, its
    // receipts are signed with the store key and issued to the signed-in player, its products
    // and prices are the catalogue asset's, and the sheet asks the player (a scripted sheet that
    // buys when none is given).
    static void UseLocalTestStore(std::filesystem::path dataFolder, std::string storeKey,
                                  std::function<std::shared_ptr<store::PurchaseSheet>()> sheet = {});

    // Once the configuration is current: registers the active packs and starts the store.
    void Init();
    bool IsInitialized() const { return _storeController && _storeExtensionProvider; }
    void InitiatePurchase(const std::string& productId);
    // The first pending purchase that has a receipt, or the empty string.
    std::string GetPendingPurchase();
    // Validates the pending purchase with the server: its rewards when the server grants it;
    // none when there is no such purchase, no answer (it stays pending) or a refusal (dropped,
    // not confirmed).
    Task<std::optional<std::vector<Resource>>> FinishPurchase(std::string productId);

    void OnInitialized(store::Controller& controller, store::Extensions& extensions) override;
    void OnInitializeFailed(store::InitializationFailureReason reason, const std::string& message) override;
    store::ProcessingResult ProcessPurchase(const store::Product& purchased) override;
    void OnPurchaseFailed(const store::Product& product, store::PurchaseFailureReason reason) override;

    const std::vector<store::Product>& Purchases() const { return _purchases; }
    store::StoreService* Store() const { return _store.get(); }
    bool Blocked() const { return _block; }

protected:
    void Awake() override;
    void OnDestroy() override;
    void Update() override;

private:
    void AddPurchase(const store::Product& product) { _purchases.push_back(product); }
    void RemovePurchase(const store::Product& product);
    const store::Product* FindPurchase(const std::string& productId) const;
    void OnDeferredPurchase(const store::Product& product);

    // These live as long as the process's one IAP; the store is this object's, so nothing here
    // can outlive what it points at.
    std::unique_ptr<store::StoreService> _store;
    store::Controller* _storeController = nullptr;
    store::Extensions* _storeExtensionProvider = nullptr;
    std::vector<store::Product> _purchases;
    bool _block = false;
    bool _initializing = false;
};
