/*
 * Fills the popup with the configured packs flagged as most popular and routes the outcome of a
 * purchase to another form. Opening refreshes the header first, then the OnOpening hook runs
 * Prepare to pick the packs. While the form is enabled it listens for the purchase events: a
 * success leads to the reward popup, where the player claims the goods, and a failure to the error
 * popup. No balance changes here; the header only mirrors the cached profile.
 */
#include "game/ui/forms/MiniShop.hpp"

#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "game/core/GameManager.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/components/ShopItems.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/RewardPopup.hpp"

void MiniShop::Init() {
    InitForm(FormId::MiniShop);
    _header = &Element<Header>("Group/SafeArea/Header");
    _moreButton = &BindButton("Group/SafeArea/Panel/More", [this] { OnMore(); });
    _closeButton = &BindButton("Group/SafeArea/Panel/Close", [this] { OnClose(); });
    _titleText = &Element<Label>("Group/SafeArea/Panel/Title/Text");
    _moreButtonText = &Element<Label>("Group/SafeArea/Panel/More/Text");
    _closeButtonText = &Element<Label>("Group/SafeArea/Panel/Close/Text");
    _shopItemBundle = &Element<ShopItemBundle>("Group/SafeArea/Panel/Frame/ShopItemBundle");
    _shopItemHorizontal = &Element<ShopItemHorizontal>("Group/SafeArea/Panel/Frame/ShopItemHorizontal");
    _header->Init(FormId::MiniShop);
    _shopItemBundle->Init(FormId::MiniShop);
    _shopItemHorizontal->Init(FormId::MiniShop);
}

void MiniShop::UpdateStrings() {
    _header->UpdateStrings();
    UI& ui = *UI::Instance;
    _titleText->SetText(ui.GetText("minishop_title"));
    _moreButtonText->SetText(ui.GetText("minishop_more_button"));
    _closeButtonText->SetText(ui.GetText("button_close"));
}

void MiniShop::Open() {
    // Not open yet: the header jumps to the balance.
    UpdateCurrencies();
    Form::Open();
}

void MiniShop::UpdateCurrencies() {
    const GameManager& game = *GameManager::Instance;
    // Without a cached profile the header keeps what it last showed.
    if (!game.Profile) return;
    const float duration = IsOpen() ? 1.0f : 0.0f;
    _header->UpdateGem(game.Profile->Gem, duration);
    _header->UpdateCoin(game.Profile->Coin, duration);
}

void MiniShop::OnEnable() {
    EventManager::Subscribe("iap:succeeded", Callback<std::string>(this, &MiniShop::OnPurchaseSucceeded));
    EventManager::Subscribe("iap:failed", Callback<std::string>(this, &MiniShop::OnPurchaseFailed));
}

void MiniShop::OnDisable() {
    // Each pair here must name the same event, object and method as in OnEnable, or the
    // subscription would outlive the disabled form.
    EventManager::Unsubscribe("iap:succeeded", Callback<std::string>(this, &MiniShop::OnPurchaseSucceeded));
    EventManager::Unsubscribe("iap:failed", Callback<std::string>(this, &MiniShop::OnPurchaseFailed));
}

void MiniShop::Prepare() {
    const GameManager& game = *GameManager::Instance;
    if (!game.Config || !game.Config->Shop) return;
    // The last popular pack of a kind wins its slot; a slot none fills keeps what it showed.
    for (const ShopConfig& entry : *game.Config->Shop) {
        // Type may be absent, so it is tested before it is read below; "SC" fills the coin slot,
        // "HC" the gem slot, and a type with no branch is passed over.
        if (!entry.Active || entry.Flag != PopularFlag || !entry.Type) continue;
        if (*entry.Type == "SC")
            _shopItemHorizontal->SetCoinItem(entry);
        else if (*entry.Type == "HC")
            _shopItemHorizontal->SetGemItem(entry);
        else if (*entry.Type == "Bundle")
            _shopItemBundle->SetItem(entry);
    }
}

void MiniShop::OnMore() {
    UI::Instance->CloseForm(FormId::MiniShop);
    UI::Instance->OpenForm(FormId::Shop);
}

void MiniShop::OnClose() { UI::Instance->CloseForm(FormId::MiniShop); }

void MiniShop::OnPurchaseSucceeded(std::string productId) {
    UI& ui = *UI::Instance;
    // The mode is set before the popup opens, and the goods are credited only when it is claimed.
    // The mini shop stays open beneath, so the claim can refresh its header.
    if (auto* popup = ui.GetForm<RewardPopup>(FormId::Reward)) popup->SetPurchaseMode(productId);
    ui.OpenForm(FormId::Reward);
}

void MiniShop::OnPurchaseFailed(std::string) {
    UI& ui = *UI::Instance;
    if (auto* error = ui.GetForm<ErrorPopup>(FormId::Error)) error->Prepare(ErrorPopupMode::Purchase);
    ui.OpenForm(FormId::Error);
}
