/*
 * Fills shop item elements from their pack configuration and turns a tap into a store purchase.
 * For every item type, Init comes first: it looks up the child elements, wires the buttons and
 * forgets the old product ids. The setters then write through those references and store the
 * product id that the click handlers pass to Purchase. Purchase starts the transaction, or opens
 * the reward popup for a pack still waiting to be claimed, or the error popup when nothing could
 * be started.
 */
#include "game/ui/components/ShopItems.hpp"

#include <string_view>

#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "game/core/GameManager.hpp"
#include "game/services/IAP.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/RewardPopup.hpp"

namespace {
// An element below the item, or an error naming the item and the path: items are authored.
template <class T>
T& Part(const GameObject& item, std::string_view path) {
    // An empty path means the item's own element. The lookup takes the item as const but hands out
    // a mutable component, hence the cast.
    GameObject* element = path.empty() ? const_cast<GameObject*>(&item) : item.Find(path);
    T* component = element ? element->GetComponent<T>() : nullptr;
    if (!component)
        throw AssetError(item.Name() + ": no element \"" + std::string(path) +
                         "\" with the part the item needs");
    return *component;
}

// Empties the listener list before adding the handler, so running Init again on the same item
// leaves one handler and a tap starts one purchase, not two. The handlers passed in capture the
// item itself, so the item must outlive its button's listener.
Button& Bind(const GameObject& item, std::string_view path, std::function<void()> onClick) {
    Button& button = Part<Button>(item, path);
    button.OnClick().RemoveAllListeners();
    button.OnClick().AddListener(std::move(onClick));
    return button;
}

struct Sums {
    int32_t gem = 0, coin = 0;
};
// CollectResources reports gems, coins and experience together through its out parameters; the
// items show no experience, so that sum is dropped here.
Sums Collect(const ShopConfig& entry) {
    Sums sums;
    int32_t xp = 0;
    GameManager::CollectResources(entry.Resources, sums.gem, sums.coin, xp);
    return sums;
}

// A configuration string may be unset and then becomes an empty one. For a product id this means
// that Purchase ignores the tap.
std::string Text(const json::String& value) { return value ? *value : std::string(); }

void Purchase(const std::string& productId) {
    if (productId.empty() || !IAP::Instance) return;
    IAP& iap = *IAP::Instance;
    // Both states are read before InitiatePurchase, because the call itself can change them:
    // afterwards a pack that was already waiting or a purchase already under way could not be told
    // from one this tap caused.
    const bool waiting = !iap.Purchases().empty();
    const bool busy = iap.Blocked();
    iap.InitiatePurchase(productId);
    UI& ui = *UI::Instance;
    // Refused because a pack paid earlier still waits for its claim: offer that one, so the
    // tap is not met with nothing.
    if (waiting) {
        // The popup is given its product before it is opened; with no pending id there is nothing
        // to offer and the tap ends here.
        const std::string pending = iap.GetPendingPurchase();
        if (pending.empty()) return;
        if (auto* popup = ui.GetForm<RewardPopup>(FormId::Reward)) popup->SetPurchaseMode(pending);
        ui.OpenForm(FormId::Reward);
        return;
    }
    // Refused because the store is not there or does not sell the pack: the player hears that
    // the purchase did not go through. (A purchase already under way says nothing: its sheet is up.)
    if (!busy && !iap.Blocked()) {
        if (auto* error = ui.GetForm<ErrorPopup>(FormId::Error)) error->Prepare(ErrorPopupMode::Purchase);
        ui.OpenForm(FormId::Error);
    }
}

}  // namespace

void ShopItemSimple::Init(FormId parentId) {
    _parentId = parentId;
    // Until SetItem accepts an entry the id stays empty, so a tap on a freshly initialised item
    // does nothing.
    _productId.clear();
    const GameObject& item = GetGameObject();
    _button = &Bind(item, "", [this] { OnClick(); });
    _image = &Part<Image>(item, "Icon");
    _valueText = &Part<Label>(item, "Value");
    _costText = &Part<Label>(item, "Cost/Text");
}

void ShopItemSimple::SetItem(const ShopConfig& entry) {
    const std::string type = Text(entry.Type);
    // Only gem packs ("HC") and coin packs ("SC") fit this item. The test precedes every write, so
    // an entry of another type changes neither the picture nor the product id.
    if (type != "HC" && type != "SC") return;
    const Sums sums = Collect(entry);
    _productId = Text(entry.ProductId);
    _image->SetSprite(UI::Instance->GetShopIcon(Text(entry.Icon)));
    if (type == "HC")
        _valueText->SetText(std::to_string(sums.gem) + "  <sprite name=\"gem\">");
    else
        _valueText->SetText(std::to_string(sums.coin) + "  <sprite name=\"coin\">");
    _costText->SetText(Text(entry.Price));
}

void ShopItemSimple::OnClick() { Purchase(_productId); }

void ShopItemBundle::Init(FormId parentId) {
    _parentId = parentId;
    _productId.clear();
    const GameObject& item = GetGameObject();
    _button = &Bind(item, "", [this] { OnClick(); });
    _image = &Part<Image>(item, "InnerFrameRight/Icon");
    _gemIcon = &Part<Image>(item, "InnerFrameLeft/Gem");
    _coinIcon = &Part<Image>(item, "InnerFrameLeft/Coin");
    _obstacleIcon = &Part<Image>(item, "InnerFrameLeft/Obstacle");
    _gemValueText = &Part<Label>(item, "InnerFrameLeft/Gem/Text");
    _coinValueText = &Part<Label>(item, "InnerFrameLeft/Coin/Text");
    _obstacleValueText = &Part<Label>(item, "InnerFrameLeft/Obstacle/Text");
    _costText = &Part<Label>(item, "Cost/Text");
}

void ShopItemBundle::SetItem(const ShopConfig& entry) {
    if (Text(entry.Type) != "Bundle") return;
    _productId = Text(entry.ProductId);
    _image->SetSprite(UI::Instance->GetShopIcon(Text(entry.Icon)));
    _costText->SetText(Text(entry.Price));
    const Sums sums = Collect(entry);
    // The amount label lies below its icon in the element tree, so hiding the icon hides the
    // number too. A pack with 0 gems and 500 coins shows only the coin part, and the gem label is
    // not rewritten while hidden.
    _gemIcon->GetGameObject().SetActive(sums.gem > 0);
    if (sums.gem > 0) _gemValueText->SetText(std::to_string(sums.gem));
    _coinIcon->GetGameObject().SetActive(sums.coin > 0);
    if (sums.coin > 0) _coinValueText->SetText(std::to_string(sums.coin));
    ObstacleCountMap obstacles;
    GameManager::CollectObstacles(entry.Resources, obstacles);
    _obstacleIcon->GetGameObject().SetActive(!obstacles.empty());
    if (!obstacles.empty()) {
        // The first obstacle the pack lists.
        const auto& [id, count] = *obstacles.begin();
        _obstacleIcon->SetSprite(UI::Instance->GetObstacleIcon(id));
        _obstacleValueText->SetText(std::to_string(count));
    }
}

void ShopItemBundle::OnClick() { Purchase(_productId); }

void ShopItemHorizontal::Init(FormId parentId) {
    _parentId = parentId;
    // Each half keeps its own product id, so one can be filled without the other; the half left
    // without an entry ignores taps.
    _gemProductId.clear();
    _coinProductId.clear();
    const GameObject& item = GetGameObject();
    _gemButton = &Bind(item, "GemButton", [this] { OnGem(); });
    _gemImage = &Part<Image>(item, "GemButton/Icon");
    _gemValueText = &Part<Label>(item, "GemButton/Value/Text");
    _gemCostText = &Part<Label>(item, "GemButton/Cost/Text");
    _coinButton = &Bind(item, "CoinButton", [this] { OnCoin(); });
    _coinImage = &Part<Image>(item, "CoinButton/Icon");
    _coinValueText = &Part<Label>(item, "CoinButton/Value/Text");
    _coinCostText = &Part<Label>(item, "CoinButton/Cost/Text");
}

// Accepts gem packs only and touches nothing of the coin half, so the two setters can run in
// either order after Init.
void ShopItemHorizontal::SetGemItem(const ShopConfig& entry) {
    if (Text(entry.Type) != "HC") return;
    _gemProductId = Text(entry.ProductId);
    _gemImage->SetSprite(UI::Instance->GetShopIcon(Text(entry.Icon)));
    _gemValueText->SetText(std::to_string(Collect(entry).gem));
    _gemCostText->SetText(Text(entry.Price));
}

void ShopItemHorizontal::SetCoinItem(const ShopConfig& entry) {
    if (Text(entry.Type) != "SC") return;
    _coinProductId = Text(entry.ProductId);
    _coinImage->SetSprite(UI::Instance->GetShopIcon(Text(entry.Icon)));
    _coinValueText->SetText(std::to_string(Collect(entry).coin));
    _coinCostText->SetText(Text(entry.Price));
}

void ShopItemHorizontal::OnGem() { Purchase(_gemProductId); }
void ShopItemHorizontal::OnCoin() { Purchase(_coinProductId); }
