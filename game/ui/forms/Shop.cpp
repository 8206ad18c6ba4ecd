/*
 * Fills a scroll list with the active shop packs, moves it to the first pack of a chosen type and
 * reports how a purchase ended. Each opening empties the list, instantiates one item per usable
 * configuration entry and remembers the first item of each type. A tab hands its remembered item
 * to the scroll arithmetic, and the tab highlight changes only if that succeeds. Purchase results
 * arrive as events while the form is enabled, and each one prepares a popup before opening it.
 */
#include "game/ui/forms/Shop.hpp"

#include <algorithm>

#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "game/core/GameManager.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/components/ShopItems.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/RewardPopup.hpp"

namespace {
enum Tab { CoinTab, GemTab, BundleTab };
constexpr const char* Panel = "Group/SafeArea/Panel/";
}  // namespace

void Shop::Init() {
    InitForm(FormId::Shop);
    // A std::string, because two character pointers cannot be joined with + in the paths below.
    const std::string panel = Panel;
    _header = &Element<Header>("Group/SafeArea/Header");
    _scrollRect = &Element<ScrollRect>(panel + "Scroll View");
    _coinTab = &BindButton(panel + "CoinTab", [this] { OnCoinTab(); });
    _gemTab = &BindButton(panel + "GemTab", [this] { OnGemTab(); });
    _bundleTab = &BindButton(panel + "BundleTab", [this] { OnBundleTab(); });
    _coinTabSelected = &Element(panel + "CoinTab/SelectedBorder");
    _gemTabSelected = &Element(panel + "GemTab/SelectedBorder");
    _bundleTabSelected = &Element(panel + "BundleTab/SelectedBorder");
    _closeButton = &BindButton("Group/SafeArea/Close", [this] { OnClose(); });
    _titleText = &Element<Label>(panel + "ShopHeader/Text");
    _closeButtonText = &Element<Label>("Group/SafeArea/Close/Text");
    // Checked once here, as Prepare dereferences the content and both prefabs without testing them
    // again.
    if (!_scrollRect->Content())
        throw AssetError(GetGameObject().Name() + ": the scroll view has no content");
    if (!_simplePrefab || !_bundlePrefab)
        throw AssetError(GetGameObject().Name() + ": the shop needs simplePrefab and bundlePrefab");
    _header->Init(FormId::Shop);
}

void Shop::UpdateStrings() {
    _header->UpdateStrings();
    _titleText->SetText(UI::Instance->GetText("shop_title"));
    _closeButtonText->SetText(UI::Instance->GetText("button_close"));
}

void Shop::Open() {
    // Not open yet: the header jumps to the balance.
    UpdateCurrencies();
    Form::Open();
}

void Shop::UpdateCurrencies() {
    const GameManager& game = *GameManager::Instance;
    // Without a cached profile the header keeps the numbers it already shows.
    if (!game.Profile) return;
    const float duration = IsOpen() ? 1.0f : 0.0f;
    _header->UpdateGem(game.Profile->Gem, duration);
    _header->UpdateCoin(game.Profile->Coin, duration);
}

void Shop::OnEnable() {
    EventManager::Subscribe("iap:succeeded", Callback<std::string>(this, &Shop::OnPurchaseSucceeded));
    EventManager::Subscribe("iap:failed", Callback<std::string>(this, &Shop::OnPurchaseFailed));
}

void Shop::OnDisable() {
    // The callbacks are built anew, so object and method must be the same as in OnEnable for each
    // pair to match.
    EventManager::Unsubscribe("iap:succeeded", Callback<std::string>(this, &Shop::OnPurchaseSucceeded));
    EventManager::Unsubscribe("iap:failed", Callback<std::string>(this, &Shop::OnPurchaseFailed));
}

void Shop::Prepare() {
    // Cleared first, so that a type with no active pack in this configuration ends up null instead
    // of pointing at an item of the previous list.
    _firstCoinItem = nullptr;
    _firstGemItem = nullptr;
    _firstBundleItem = nullptr;
    GameObject& content = _scrollRect->Content()->GetGameObject();
    // Destroyed at the end of the frame; out of the layout at once.
    for (size_t i = 0; i < content.ChildCount(); ++i) {
        // Counting upwards by index works because a destroyed child keeps its place until the
        // frame ends.
        GameObject* child = content.Child(i);
        child->SetActive(false);
        GameObject::Destroy(child);
    }
    const GameManager& game = *GameManager::Instance;
    if (game.Config && game.Config->Shop) {
        for (const ShopConfig& entry : *game.Config->Shop) {
            if (!entry.Active || !entry.Type) continue;
            const std::string& type = *entry.Type;
            // Picks the slot that belongs to the entry's type; an unrecognised type gets no slot
            // and the entry is skipped.
            Ref<RectTransform>* first = type == "SC"       ? &_firstCoinItem
                                        : type == "HC"     ? &_firstGemItem
                                        : type == "Bundle" ? &_firstBundleItem
                                                           : nullptr;
            if (!first) continue;
            GameObject* item = Instantiate(type == "Bundle" ? *_bundlePrefab : *_simplePrefab, &content);
            if (type == "Bundle") {
                // Each prefab must carry its matching item component on the root object.
                auto& bundle = *item->GetComponent<ShopItemBundle>();
                bundle.Init(FormId::Shop);
                bundle.SetItem(entry);
            } else {
                auto& simple = *item->GetComponent<ShopItemSimple>();
                simple.Init(FormId::Shop);
                simple.SetItem(entry);
            }
            // Only the first item of a type is kept: with SC, HC, SC the coin tab leads to the
            // first entry, and the third changes nothing.
            if (!*first) *first = item->GetComponent<RectTransform>();
        }
    }
    _scrollRect->SetVerticalNormalizedPosition(1);
    SelectTab(CoinTab);
}

void Shop::SelectTab(int selected) {
    _coinTabSelected->SetActive(selected == CoinTab);
    _gemTabSelected->SetActive(selected == GemTab);
    _bundleTabSelected->SetActive(selected == BundleTab);
}

// A tab whose type has no item leaves both position and highlight alone. In a list too short to
// scroll, the position stays but the highlight still moves.
void Shop::OnTab(RectTransform* target, int selected) {
    if (ScrollTo(_scrollRect.Get(), target)) SelectTab(selected);
}

void Shop::OnCoinTab() { OnTab(_firstCoinItem.Get(), CoinTab); }
void Shop::OnGemTab() { OnTab(_firstGemItem.Get(), GemTab); }
void Shop::OnBundleTab() { OnTab(_firstBundleItem.Get(), BundleTab); }

bool Shop::ScrollTo(ScrollRect* scrollView, RectTransform* target) {
    if (!scrollView || !target || !scrollView->Viewport()) return false;
    RectTransform& viewport = *scrollView->Viewport();
    // Measured at the current scroll position, so the distance is relative: positive for a target
    // below the resting place, negative for one above it.
    const Rect bounds = TransformBoundsTo(*target, viewport);
    const float top = viewport.GetRect().yMax();
    const float distance = top - bounds.yMax() - TabMargin;
    const float n = NormalizeScrollDistance(*scrollView, 1, distance);
    // Position 1 is the top of the list, so moving down subtracts. With the viewport's top at 0,
    // the target's upper edge at -425 and the margin of 25, the distance is 400; if the content is
    // 1000 longer than the viewport, n is 0.4 and position 1 becomes 0.6. The clamp stops at the
    // list's ends for targets near them.
    scrollView->SetVerticalNormalizedPosition(
        std::clamp(scrollView->VerticalNormalizedPosition() - n, 0.0f, 1.0f));
    return true;
}

// Axis 0 measures widths, any other value heights. The divisor is the length by which the content
// exceeds the viewport, since that is the whole travel between positions 0 and 1.
float Shop::NormalizeScrollDistance(ScrollRect& scrollView, int axis, float distance) {
    RectTransform* viewport = scrollView.Viewport();
    RectTransform* content = scrollView.Content();
    if (!viewport || !content) return 0;
    const Rect view = viewport->GetRect();
    const Rect bounds = TransformBoundsTo(*content, *viewport);
    const float viewSize = axis == 0 ? view.width : view.height;
    const float contentSize = axis == 0 ? bounds.width : bounds.height;
    // A list no longer than its viewport does not scroll (and would divide by zero).
    if (contentSize - viewSize <= 0) return 0;
    return distance / (contentSize - viewSize);
}

Rect Shop::TransformBoundsTo(RectTransform& source, RectTransform& target) { return source.BoundsIn(target); }

void Shop::OnClose() { UI::Instance->CloseForm(FormId::Shop); }

void Shop::OnPurchaseSucceeded(std::string productId) {
    UI& ui = *UI::Instance;
    // The mode and product are set before opening, because the popup runs its setup as it opens.
    if (auto* popup = ui.GetForm<RewardPopup>(FormId::Reward)) popup->SetPurchaseMode(productId);
    ui.OpenForm(FormId::Reward);
}

void Shop::OnPurchaseFailed(std::string) {
    UI& ui = *UI::Instance;
    if (auto* error = ui.GetForm<ErrorPopup>(FormId::Error)) error->Prepare(ErrorPopupMode::Purchase);
    ui.OpenForm(FormId::Error);
}
