/*
 * Shows what the player is about to receive and grants it when claimed, for one of three sources:
 * idle income, a store purchase or a level-up. A mode setter fills the texts and picks the branch
 * that Claim later takes, so it has to run before the popup opens. Income is refined by Setup,
 * which also keeps a countdown going. Income and purchases wait for the server or the store
 * service, while a level-up is credited to the cached profile directly. Claim closes the popup in
 * the end, whether or not the grant went through.
 */
#include "game/ui/forms/RewardPopup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/services/IAP.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/MiniShop.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/Shop.hpp"

namespace {
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ShowError(ErrorPopupMode mode) {
    UI& ui = *UI::Instance;
    if (auto* error = ui.GetForm<ErrorPopup>(FormId::Error)) error->Prepare(mode);
    ui.OpenForm(FormId::Error);
}
}  // namespace

void RewardPopup::Init() {
    InitForm(FormId::Reward);
    _image = &Element<Image>("Group/SafeArea/Frame/InnerFrame/Image");
    _titleText = &Element<Label>("Group/SafeArea/Frame/Title");
    _descText = &Element<Label>("Group/SafeArea/Frame/Desc");
    _rewardText = &Element<Label>("Group/SafeArea/Frame/Reward");
    _obstacleIcon = &Element<Image>("Group/SafeArea/Frame/Reward/Obstacle");
    _obstacleText = &Element<Label>("Group/SafeArea/Frame/Reward/Obstacle/Text");
    _claimButton = &BindButton("Group/SafeArea/Frame/Claim", [this] { OnClaim(); });
    _claimText = &Element<Label>("Group/SafeArea/Frame/Claim/Text");
}

// An amount of zero or less drops its part; with neither, the line is empty.
std::string RewardPopup::RewardLine(int gem, int coin) {
    if (gem > 0 && coin > 0)
        return fmt::format("+{0} <sprite name=\"gem\">  +{1} <sprite name=\"coin\">", gem, coin);
    if (gem > 0) return fmt::format("+{0} <sprite name=\"gem\">", gem);
    if (coin > 0) return fmt::format("+{0} <sprite name=\"coin\">", coin);
    return {};
}

// The description and the reward line take turns: showing one hides the other. The obstacle icon
// sits below the reward label in the hierarchy, so it goes with it.
void RewardPopup::ShowDescription(const std::string& text) {
    _descText->SetText(text);
    _descText->GetGameObject().SetActive(true);
    _rewardText->GetGameObject().SetActive(false);
}

void RewardPopup::ShowRewards(const ObstacleCountMap& obstacles, int32_t gem, int32_t coin) {
    _rewardText->SetText(RewardLine(gem, coin));
    ShowObstacleLine(obstacles);
    _rewardText->GetGameObject().SetActive(true);
    _descText->GetGameObject().SetActive(false);
}

void RewardPopup::ShowObstacleLine(const ObstacleCountMap& obstacles) {
    // One kind is shown: the first met.
    if (obstacles.empty()) {
        _obstacleIcon->GetGameObject().SetActive(false);
        return;
    }
    const auto& [id, count] = *obstacles.begin();
    _obstacleIcon->SetSprite(UI::Instance->GetObstacleIcon(id));
    _obstacleText->SetText("+" + std::to_string(count));
    _obstacleIcon->GetGameObject().SetActive(true);
}

void RewardPopup::SetIncomeMode() {
    _mode = RewardPopupMode::Income;
    // The amount and the button's label are left to Setup, which knows the income due.
    _titleText->SetText(IncomeTitle);
    ShowDescription("");
    _image->SetSprite(UI::Instance->GetShopIcon("coin_1"));
}

void RewardPopup::SetPurchaseMode(const std::string& productId) {
    // Id and mode are stored before the lookup, so a product the configuration does not list can
    // still be claimed; FinishPurchase needs only the id.
    _productId = productId;
    _mode = RewardPopupMode::Purchase;
    _titleText->SetText(PurchaseTitle);
    _claimText->SetText(ClaimLabel);
    const ShopConfig* product = GameManager::Instance->FindProduct(productId);
    if (!product) {
        ShowDescription(UnknownProductText);
        _image->SetSprite(UI::Instance->GetShopIcon("bundle_0"));
        return;
    }
    ObstacleCountMap obstacles;
    GameManager::CollectObstacles(product->Resources, obstacles);
    int32_t gem = 0, coin = 0, xp = 0;
    GameManager::CollectResources(product->Resources, gem, coin, xp);
    ShowRewards(obstacles, gem, coin);
    _image->SetSprite(UI::Instance->GetShopIcon(product->Icon ? *product->Icon : std::string()));
}

void RewardPopup::SetLevelupMode(const ProfileLevel& record) {
    _profileLevel = record;
    _mode = RewardPopupMode::Levelup;
    ObstacleCountMap obstacles;
    int32_t gem = 0, coin = 0;
    SumLevels(obstacles, gem, coin);
    ShowRewards(obstacles, gem, coin);
    _titleText->SetText(LevelupTitle);
    _image->SetSprite(UI::Instance->GetShopIcon("bundle_0"));
    _claimText->SetText(ClaimLabel);
}

// Adds up the rewards for leaving each level from the profile's up to, but not including, the one
// reached. Going from 2 to 4 reads entries 1 and 2 of the list. The amounts start at 0 here, but
// the obstacle map is not emptied, so callers pass a fresh one.
void RewardPopup::SumLevels(ObstacleCountMap& obstacles, int32_t& gem, int32_t& coin) const {
    gem = coin = 0;
    const GameManager& game = *GameManager::Instance;
    if (!game.Config || !game.Config->PlayerLevels) return;
    const auto& levels = *game.Config->PlayerLevels;
    const int from = game.Profile && game.Profile->Level ? std::max(1, game.Profile->Level->Level) : 1;
    // Summed in 64 bits and clamped once at the end, so several large rewards cannot wrap.
    int64_t gems = 0, coins = 0;
    for (int level = from; level < _profileLevel.Level; ++level) {
        // A level the configuration lists no entry for pays nothing.
        if (level - 1 >= static_cast<int>(levels.size())) break;
        const json::List<Resource>& resources = levels[level - 1].Resources;
        GameManager::CollectObstacles(resources, obstacles);
        int32_t g = 0, c = 0, xp = 0;
        GameManager::CollectResources(resources, g, c, xp);
        gems += g;
        coins += c;
    }
    gem = Saturate(gems);
    coin = Saturate(coins);
}

void RewardPopup::Setup() {
    if (_mode != RewardPopupMode::Income) return;
    int32_t time = 0;
    GameManager::CalculateIncome(_coin, time);
    UI& ui = *UI::Instance;
    if (_coin <= 0 && time <= 0) {
        // No income yet: too few obstacles owned.
        _descText->SetText(NoIncomeText);
        _claimText->SetText(ui.GetText("button_ok"));
        return;
    }
    // Nothing to claim but time left: the button only dismisses, and UpdateTimer writes the
    // remaining time as the description.
    if (_coin <= 0) {
        _claimText->SetText(ui.GetText("button_ok"));
    } else {
        _descText->SetText(fmt::format("+{0} <sprite name=\"coin\">", _coin));
        _claimText->SetText(ClaimLabel);
    }
    // One countdown at a time, as on the main menu's income button.
    StopCoroutine(_timer);
    if (IsActiveAndEnabled()) _timer = StartCoroutine(UpdateTimer(time));
}

// Counts down in real seconds and at zero calls Setup, which works the income out again and may
// start the next countdown. It runs even while coins are due, just without touching the text.
Coroutine RewardPopup::UpdateTimer(int time) {
    // Fixed at the start, so the format does not change midway: a countdown from 3605 keeps its
    // hours when it falls below 3600.
    const bool withHours = time >= 3600;
    for (;;) {
        if (time <= 0) {
            Setup();
            co_return;
        }
        if (_coin == 0) _descText->SetText(RemainingTimePrefix + MainMenu::FormatIncomeTime(time, withHours));
        co_await WaitForSecondsRealtime{1.0f};
        --time;
    }
}

void RewardPopup::OnClaim() {
    // Once per opening: the group stays closed to input until the popup closes.
    Group().SetInteractable(false);
    Claim().Forget();
}

Task<void> RewardPopup::Claim() {
    switch (_mode) {
        case RewardPopupMode::Income: {
            Task<void> income = ClaimIncome();
            co_await income;
            break;
        }
        case RewardPopupMode::Purchase: {
            Task<void> purchase = ClaimPurchase();
            co_await purchase;
            break;
        }
        case RewardPopupMode::Levelup:
            ClaimLevelup();
            break;
        case RewardPopupMode::None:
            break;
    }
    // Each branch is finished before the form closes; after a failed claim the error popup is
    // already open by then.
    UI::Instance->CloseForm(FormId::Reward);
}

Task<void> RewardPopup::ClaimIncome() {
    // Nothing is due: the button only closes the popup.
    if (_coin <= 0) co_return;
    Task<CallResult<PlayerProfile>> call = MetaHub::ClaimIdleCoins();
    CallResult<PlayerProfile> answer = co_await call;
    // A failed call, a refusal and an answer without data all end the same way: the cached profile
    // stays untouched and the error popup opens.
    if (!answer || answer->StatusCode != ResponseCode::Ok || !answer->Data) {
        if (!answer)
            Log::Warning("claim_idle_coins: {}", answer.Error().message);
        else
            Log::Warning("claim_idle_coins: refused ({})", static_cast<int>(answer->StatusCode));
        ShowError(ErrorPopupMode::ClaimIncome);
        co_return;
    }
    // The server's word is the balance: it granted what it reckons due, which may differ from
    // the estimate shown.
    GameManager& game = *GameManager::Instance;
    if (!game.Profile) game.Profile = std::make_shared<PlayerProfile>();
    // Only the income fields are taken over; the rest of the cached profile keeps its values.
    game.Profile->Coin = answer->Data->Coin;
    game.Profile->IdleCoinCount = answer->Data->IdleCoinCount;
    game.Profile->LastIdleCoinClaim = answer->Data->LastIdleCoinClaim;
    if (auto* menu = UI::Instance->GetForm<MainMenu>(FormId::Main)) {
        menu->UpdateCurrencies();
        menu->UpdateIncomeButton();
    }
}

Task<void> RewardPopup::ClaimPurchase() {
    // The store service validates the purchase with the server and hands back what it grants.
    std::optional<std::vector<Resource>> rewards;
    if (IAP::Instance) {
        Task<std::optional<std::vector<Resource>>> finish = IAP::Instance->FinishPurchase(_productId);
        rewards = co_await finish;
    }
    // No value means the purchase was not finished or there is no store service; an empty list is
    // a success that grants nothing.
    if (!rewards) {
        ShowError(ErrorPopupMode::ClaimPurchase);
        co_return;
    }
    // What is credited is this answer, not the configured pack the popup showed.
    AddRewards(*rewards);
    UI& ui = *UI::Instance;
    if (auto* mini = ui.GetForm<MiniShop>(FormId::MiniShop)) mini->UpdateCurrencies();
    if (auto* shop = ui.GetForm<Shop>(FormId::Shop)) shop->UpdateCurrencies();
    if (auto* menu = ui.GetForm<MainMenu>(FormId::Main)) menu->UpdateCurrencies();
}

void RewardPopup::AddRewards(const std::vector<Resource>& rewards) {
    auto granted = json::MakeList<Resource>(rewards);
    int32_t gem = 0, coin = 0, xp = 0;
    GameManager::CollectResources(granted, gem, coin, xp);
    auto obstacles = std::make_shared<ObstacleCountMap>();
    GameManager::CollectObstacles(granted, *obstacles);
    GameManager& game = *GameManager::Instance;
    if (!game.Profile) game.Profile = std::make_shared<PlayerProfile>();
    game.Profile->Gem = Saturate(int64_t(game.Profile->Gem) + gem);
    game.Profile->Coin = Saturate(int64_t(game.Profile->Coin) + coin);
    game.AddObstacles(obstacles);
}

void RewardPopup::ClaimLevelup() {
    GameManager& game = *GameManager::Instance;
    auto obstacles = std::make_shared<ObstacleCountMap>();
    int32_t gem = 0, coin = 0;
    // Has to come before the level is written below: SumLevels starts from the profile's level, so
    // afterwards the range would be empty and nothing would be paid. For the same reason a
    // repeated claim of the same level adds nothing.
    SumLevels(*obstacles, gem, coin);
    if (game.Profile) {
        game.Profile->Coin = Saturate(int64_t(game.Profile->Coin) + coin);
        game.Profile->Gem = Saturate(int64_t(game.Profile->Gem) + gem);
        if (!game.Profile->Level) game.Profile->Level = std::make_shared<ProfileLevel>();
        // Both fields are set from the record; when the player leaves, EndSequence in ResultScreen
        // finds this level reached and keeps the larger experience total.
        game.Profile->Level->XP = _profileLevel.XP;
        game.Profile->Level->Level = _profileLevel.Level;
    }
    game.AddObstacles(obstacles);
    // Counts the level-up's gems and coins into the result screen's header; the race's own
    // winnings join them only when the player leaves.
    if (auto* result = UI::Instance->GetForm<ResultScreen>(FormId::Result)) result->UpdateCurrencies();
}
