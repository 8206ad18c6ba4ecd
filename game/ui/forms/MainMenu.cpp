/*
 * Runs the main menu: its buttons, currency header, short notices, income countdown and the popups
 * that may greet the player. Init resolves the elements and must precede the other methods;
 * UpdateStrings and Setup then fill them from the configuration and the profile. Playing checks
 * the price, locks the menu, charges the player and hands over to matchmaking a second later.
 * Notices are kept as text keys, so they can be rebuilt when the strings change. The income button
 * and its coroutine drive each other: the button starts a countdown, which asks for a new state
 * when it runs out.
 */
#include "game/ui/forms/MainMenu.hpp"

#include <fmt/format.h>

#include <cassert>

#include "engine/core/GameObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Label.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/MatchController.hpp"
#include "game/services/IAP.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "game/ui/forms/UpdatePopup.hpp"

void MainMenu::Init() {
    InitForm(FormId::Main);
    _header = &Element<Header>("Group/SafeArea/Header");
    _playButton = &Element<Button>("Group/SafeArea/Play");
    _shopButton = &Element<Button>("Group/SafeArea/Shop");
    _editorButton = &Element<Button>("Group/SafeArea/Editor");
    _incomeButton = &Element<Button>("Group/SafeArea/Income");
    _playButtonText = &Element<Label>("Group/SafeArea/Play/Text");
    _shopButtonText = &Element<Label>("Group/SafeArea/Shop/Text");
    _editorButtonText = &Element<Label>("Group/SafeArea/Editor/Text");
    _incomeButtonText = &Element<Label>("Group/SafeArea/Income/Text");
    _notice = &Element("Group/SafeArea/Notice");
    _noticeText = &Element<Label>("Group/SafeArea/Notice/Text");
    // The notice follows its stored key, so initialising again does not show an empty one or drop
    // one that is up.
    _notice->SetActive(!_noticeKey.empty());
    _header->Init(FormId::Main);
    // Clearing first keeps a repeated Init from stacking handlers, which would run each action
    // several times per tap.
    _playButton->OnClick().RemoveAllListeners();
    _playButton->OnClick().AddListener([this] { OnPlay(); });
    _shopButton->OnClick().RemoveAllListeners();
    _shopButton->OnClick().AddListener([this] { OnShop(); });
    _editorButton->OnClick().RemoveAllListeners();
    _editorButton->OnClick().AddListener([this] { OnEditor(); });
    _incomeButton->OnClick().RemoveAllListeners();
    _incomeButton->OnClick().AddListener([this] { OnIncome(); });
}

namespace {
// The configuration's general settings; the start-up loads them before the forms exist.
const GeneralConfig& General() {
    const GameManager& game = *GameManager::Instance;
    assert(game.Config && game.Config->General);
    return *game.Config->General;
}

bool EditorUnlocked() {
    const GameManager& game = *GameManager::Instance;
    // A missing profile or level counts as level 0. With an unlock level of 5, level 4 is still
    // locked and level 5 is open.
    const int level = game.Profile && game.Profile->Level ? game.Profile->Level->Level : 0;
    return level >= General().LevelEditorUnlocksAt;
}

// The editor's label, or while it is locked the level that unlocks it.
std::string EditorLabel() {
    UI& ui = *UI::Instance;
    if (EditorUnlocked()) return ui.GetText("main_editor_button");
    return fmt::format("<sprite name=\"lock\"> {0} {1}", ui.GetText("level"), General().LevelEditorUnlocksAt);
}
}  // namespace

void MainMenu::UpdateStrings() {
    _header->UpdateStrings();
    UI& ui = *UI::Instance;
    std::string play = ui.GetText("main_play_button");
    // The price is shown only for gems and coins; with no cost, or one in another resource, the
    // button carries the plain text.
    const Resource* cost = General().MatchCost.get();
    if (cost && cost->Id == ResourceId::Gem)
        _playButtonText->SetText(fmt::format("{0} (-{1} <sprite name=\"gem\">)", play, cost->Amount));
    else if (cost && cost->Id == ResourceId::Coin)
        _playButtonText->SetText(fmt::format("{0} (-{1} <sprite name=\"coin\">)", play, cost->Amount));
    else
        _playButtonText->SetText(play);
    _shopButtonText->SetText(ui.GetText("main_shop_button"));
    _editorButtonText->SetText(EditorLabel());
    // Rebuilt from the key, so a notice on screen changes language with the rest; with no key the
    // text is empty.
    _noticeText->SetText(NoticeText());
}

void MainMenu::Setup() {
    if (Camera* camera = Camera::Main()) camera->GetTransform().SetPosition(CameraPosition);
    // The lock depends on the player's level, so the button's state and its label are refreshed
    // together; otherwise an unlocked editor could still name the level it waits for.
    _editorButton->SetInteractable(EditorUnlocked());
    _editorButtonText->SetText(EditorLabel());
    UpdateIncomeButton();
}

void MainMenu::UpdateCurrencies() {
    GameManager& game = *GameManager::Instance;
    if (!game.Profile) return;
    // An open menu gives the header one second for the change; a closed one gives it none, as
    // nobody would watch it.
    float duration = IsOpen() ? 1.0f : 0.0f;
    _header->UpdateGem(game.Profile->Gem, duration);
    _header->UpdateCoin(game.Profile->Coin, duration);
}

void MainMenu::ShowPopups() {
    // The count includes the menu itself, so 1 means that no other form is open and a popup would
    // not land on top of another.
    if (!IsOpen() || UI::Instance->GetOpenFormCount() != 1) return;
    // An update notice goes first; the pending purchase is looked at only when no update popup was
    // opened.
    if (!CheckUpdate()) CheckPendingPurchase();
}

bool MainMenu::CheckUpdate() {
    // Only the two update statuses open the popup. Prepare learns which of them it is before the
    // form opens.
    UpdateType status = GameManager::Instance->UpdateStatus;
    if (status != UpdateType::RecommendUpdate && status != UpdateType::ForceUpdate) return false;
    UI::Instance->GetForm<UpdatePopup>(FormId::Update)->Prepare(status == UpdateType::ForceUpdate);
    UI::Instance->OpenForm(FormId::Update);
    return true;
}

bool MainMenu::CheckPendingPurchase() {
    // Without a store service there is no pending id, which is treated like having nothing to
    // claim.
    const std::string productId = IAP::Instance ? IAP::Instance->GetPendingPurchase() : std::string();
    if (productId.empty()) return false;
    if (auto* popup = UI::Instance->GetForm<RewardPopup>(FormId::Reward)) popup->SetPurchaseMode(productId);
    UI::Instance->OpenForm(FormId::Reward);
    return true;
}

void MainMenu::OnPlay() {
    GameManager& game = *GameManager::Instance;
    const Resource* cost = General().MatchCost.get();
    if (!game.HasEnoughCurrency(cost)) {
        ShowCannotPay();
        return;
    }
    ShowNotice("");
    // Locked before the charge and for the whole delay: a second tap during that second would
    // otherwise subtract the price again and schedule another search.
    Group().SetInteractable(false);
    game.SubtractCurrency(cost);
    // The menu is still open here, so the header gets its one second change, the same time that
    // passes before the menu closes.
    UpdateCurrencies();
    Tweens::DelayedCall(
        1.0f,
        [] {
            UI::Instance->CloseForm(FormId::Main);
            // The matchmaking form opens before the search starts, so it is already there when
            // FindMatch begins. The search's result is not awaited here.
            UI::Instance->OpenForm(FormId::Matchmaking);
            if (MatchController::Instance) MatchController::Instance->FindMatch().Forget();
        },
        true)
        .SetTag(FormId::Main);
}

namespace {
// Shared by ShowCannotPay, which picks the key, and NoticeText, which compares against it to
// decide whether a price belongs in the text.
constexpr const char* NotEnoughCoin = "main_not_enough_coin";
constexpr const char* NotEnoughGem = "main_not_enough_gem";
}  // namespace

void MainMenu::ShowCannotPay() {
    const Resource* cost = General().MatchCost.get();
    if (cost && cost->Id == ResourceId::Coin)
        ShowNotice(NotEnoughCoin);
    else if (cost && cost->Id == ResourceId::Gem)
        ShowNotice(NotEnoughGem);
    else
        ShowNotice("main_match_unavailable");
}

void MainMenu::ShowNotice(const std::string& textKey) {
    // The earlier notice's timer goes first; left running, it would hide the new notice before its
    // own time was up.
    _noticeTimer.Kill();
    if (textKey.empty()) return HideNotice();
    _noticeKey = textKey;
    // NoticeText reads the stored key, so the key has to be assigned before this line.
    _noticeText->SetText(NoticeText());
    _notice->SetActive(true);
    Ref<MainMenu> self(this);
    _noticeTimer = Tweens::DelayedCall(
                       NoticeSeconds,
                       [self] {
                           if (self) self->HideNotice();
                       },
                       true)
                       .SetTag(FormId::Main);
}

void MainMenu::HideNotice() {
    // With the key gone, a later UpdateStrings or Init cannot bring the old notice back.
    _noticeKey.clear();
    _noticeText->SetText("");
    _notice->SetActive(false);
}

std::string MainMenu::NoticeText() const {
    if (_noticeKey.empty()) return {};
    std::string text = UI::Instance->GetText(_noticeKey);
    if (_noticeKey == NotEnoughCoin || _noticeKey == NotEnoughGem) {
        // The price goes where the text says {0}.
        const Resource* cost = General().MatchCost.get();
        const std::string amount = std::to_string(cost ? cost->Amount : 0);
        // The search resumes behind the inserted amount, so it is not scanned again. In "Need {0}"
        // with a price of 50, the match at 5 gives "Need 50" and the search goes on from 7.
        for (size_t at = text.find("{0}"); at != std::string::npos; at = text.find("{0}", at + amount.size()))
            text.replace(at, 3, amount);
    }
    return text;
}

void MainMenu::OnShop() { UI::Instance->OpenForm(FormId::MiniShop); }

void MainMenu::OnEditor() {
    // The editor's loading closes the menu.
    Group().SetInteractable(false);
    GameManager::Instance->LoadEditor();
}

void MainMenu::OnIncome() {
    if (auto* popup = UI::Instance->GetForm<RewardPopup>(FormId::Reward)) popup->SetIncomeMode();
    UI::Instance->OpenForm(FormId::Reward);
}

// Splits the seconds into fields of two digits: 3725 gives 01:02:05 with hours, and 125 gives
// 02:05 without. The caller chooses the form, as the short one leaves the hours out.
std::string MainMenu::FormatIncomeTime(int seconds, bool withHours) {
    int hours = seconds / 3600 % 24, minutes = seconds / 60 % 60, rest = seconds % 60;
    if (withHours) return fmt::format("{:02}:{:02}:{:02}", hours, minutes, rest);
    return fmt::format("{:02}:{:02}", minutes, rest);
}

void MainMenu::UpdateIncomeButton() {
    int32_t coin = 0, time = 0;
    GameManager::CalculateIncome(coin, time);
    // Three states share the label: coins to collect show as "+N", no coins but time left leaves
    // the text to the countdown, and neither shows the lock with the level that also unlocks the
    // editor.
    if (coin > 0 || time > 0) {
        if (coin > 0) _incomeButtonText->SetText(fmt::format("+{0} <sprite name=\"coin\">", coin));
        // One countdown at a time: a second one would fight the first over the label.
        StopCoroutine(_incomeCountdown);
        if (IsActiveAndEnabled()) _incomeCountdown = StartCoroutine(UpdateIncomeTimer(coin, time));
    } else {
        _incomeButtonText->SetText(fmt::format("<sprite name=\"lock\"> {0} {1}",
                                               UI::Instance->GetText("level"),
                                               General().LevelEditorUnlocksAt));
    }
}

Coroutine MainMenu::UpdateIncomeTimer(int coin, int time) {
    // Decided once from the starting time, so the label keeps its shape: a countdown from 3600
    // goes from 01:00:00 to 00:59:59 instead of losing its hours on the way.
    bool withHours = time >= 3600;
    for (;;) {
        if (time <= 0) {
            // Fetches fresh values and may start the next countdown in place of this one, so this
            // run has to end right after the call.
            UpdateIncomeButton();
            co_return;
        }
        // With coins waiting, the label keeps its "+N" and the loop only counts down to the next
        // refresh.
        if (coin == 0)
            _incomeButtonText->SetText(FormatIncomeTime(time, withHours) + " <sprite name=\"coin\">");
        co_await WaitForSecondsRealtime{1.0f};
        --time;
    }
}
