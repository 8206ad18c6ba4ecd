/*
 * Plays a race's outcome as two timed sequences over values that Prepare stores. Prepare must run
 * before the form opens, because the opened hook starts the first sequence straight from the
 * stored winnings and level. That sequence counts the winnings up, moves the experience bar,
 * brings in the buttons and only then lets input through. Leaving runs the second one, which moves
 * the winnings into the header, writes them to the cached profile and loads the main menu. Until
 * that write the profile holds the balance without the race's gems and coins.
 */
#include "game/ui/forms/ResultScreen.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/GameObject.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/UiTweens.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/MatchController.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/RewardPopup.hpp"

namespace {
// Clamps a 64-bit sum into the 32-bit range, so that a balance near the limit sticks there instead
// of wrapping: 2147483647 + 5 stays 2147483647.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Returns a reference, so the fallback must be static; it is a null list, which callers read as
// zero levels.
const json::List<PlayerLevel>& PlayerLevels() {
    static const json::List<PlayerLevel> none;
    const GameManager* game = GameManager::Instance.Get();
    return game && game->Config ? game->Config->PlayerLevels : none;
}

std::string LevelLine(int level) { return UI::Instance->GetText("level") + " " + std::to_string(level); }
}  // namespace

void ResultScreen::Init() {
    InitForm(FormId::Result);
    _header = &Element<Header>("Group/SafeArea/Header");
    _winText = &Element<Label>("Group/SafeArea/WinPanel/Text");
    _loseText = &Element<Label>("Group/SafeArea/LosePanel/Text");
    _gemText = &Element<Label>("Group/SafeArea/Gem/Text");
    _coinText = &Element<Label>("Group/SafeArea/Coin/Text");
    _levelText = &Element<Label>("Group/SafeArea/Level/Text");
    _xpBar = &Element<Image>("Group/SafeArea/Level/XpBar/XpFillBar");
    _returnButton = &BindButton("Group/SafeArea/Return", [this] { OnReturn(); });
    _returnButtonText = &Element<Label>("Group/SafeArea/Return/Text");
    _replayButton = &BindButton("Group/SafeArea/Replay", [this] { OnReplay(); });
    _replayButtonText = &Element<Label>("Group/SafeArea/Replay/Text");
    _header->Init(FormId::Result);
}

void ResultScreen::UpdateStrings() {
    _header->UpdateStrings();
    _returnButtonText->SetText(UI::Instance->GetText("matchresult_return"));
    _replayButtonText->SetText(UI::Instance->GetText("matchresult_replay"));
}

void ResultScreen::UpdateCurrencies() {
    const GameManager& game = *GameManager::Instance;
    if (!game.Profile) return;
    const float duration = IsOpen() ? 1.0f : 0.0f;
    _header->UpdateGem(game.Profile->Gem, duration);
    _header->UpdateCoin(game.Profile->Coin, duration);
}

ProfileLevel ResultScreen::CurrentLevel() {
    const GameManager* game = GameManager::Instance.Get();
    if (game && game->Profile && game->Profile->Level) return *game->Profile->Level;
    return ProfileLevel{0, 1};
}

// With thresholds 100, 250 and 500, a record of 90 experience at level 1 that wins 30 totals 120;
// the first threshold above that is 250 at index 1, so the level is 2. The comparison is strict,
// so a total of exactly 100 is already level 2.
ProfileLevel ResultScreen::CalculateNewLevel(const ProfileLevel& record, int xp) {
    const int32_t total = Saturate(int64_t(record.XP) + xp);
    const json::List<PlayerLevel>& levels = PlayerLevels();
    const int count = levels ? static_cast<int>(levels->size()) : 0;
    // Stands when the total has passed every threshold: one level beyond the list, or level 1 when
    // there is no list.
    int level = count + 1;
    for (int i = 0; i < count; ++i)
        if ((*levels)[i].XpToNextLevel > total) {
            level = i + 1;
            break;
        }
    // The server never takes a level away (a configuration whose thresholds went up leaves the
    // players where they were), so neither does the screen.
    return ProfileLevel{total, std::max(level, record.Level)};
}

float ResultScreen::CalculateFillAmount(const ProfileLevel& record) {
    const json::List<PlayerLevel>& levels = PlayerLevels();
    const int count = levels ? static_cast<int>(levels->size()) : 0;
    // A record without a level counts as level 1; a level past the last threshold is as far
    // as a player can go, so its bar stays full.
    const int level = std::max(1, record.Level);
    if (level > count) return 1;
    // Thresholds are running totals, so a level's span starts at the entry before it, and level 1
    // starts at 0. With thresholds 100 and 250, 120 experience at level 2 gives (120 - 100) / (250
    // - 100), about 0.13.
    const double previous = level < 2 ? 0 : (*levels)[level - 2].XpToNextLevel;
    const double next = (*levels)[level - 1].XpToNextLevel;
    // An empty or reversed span would divide by zero or turn the ratio round; it counts as full.
    if (next <= previous) return 1;
    return static_cast<float>(std::clamp((record.XP - previous) / (next - previous), 0.0, 1.0));
}

void ResultScreen::Prepare() {
    const std::string self = NakamaHub::Instance ? NakamaHub::Instance->GetUserId() : std::string();
    if (MatchController::Instance) {
        const auto& players = MatchController::Instance->Players();
        if (auto it = players.find(self); !self.empty() && it != players.end())
            return Prepare(it->second.Rank, it->second.Rewards);
    }
    // Not among the match's players: no place, nothing won.
    Prepare(0, nullptr);
}

void ResultScreen::Prepare(int rank, const json::List<Resource>& rewards) {
    // StartSequence scales the buttons up to 1, so each Prepare has to shrink them again first.
    const Vec3 hidden(ButtonHiddenScale);
    _returnButton->GetTransform().SetLocalScale(hidden);
    _replayButton->GetTransform().SetLocalScale(hidden);
    const GameManager& game = *GameManager::Instance;
    // Duration 0 sets the balance at once. The winnings are left out of it, as EndSequence counts
    // the header up to them later.
    _header->UpdateGem(game.Profile ? game.Profile->Gem : 0, 0);
    _header->UpdateCoin(game.Profile ? game.Profile->Coin : 0, 0);

    int32_t gem = 0, coin = 0, xp = 0;
    GameManager::CollectResources(rewards, gem, coin, xp);

    UI& ui = *UI::Instance;
    GameObject& winPanel = *_winText->GetGameObject().Parent();
    GameObject& losePanel = *_loseText->GetGameObject().Parent();
    // Only the first two places win; every other rank, including 0 for no place, gets the lose
    // panel.
    if (rank == 1 || rank == 2) {
        _winText->SetText(ui.GetText(rank == 1 ? "matchresult_1st_place" : "matchresult_2nd_place"));
        winPanel.SetActive(true);
        losePanel.SetActive(false);
    } else {
        winPanel.SetActive(false);
        _loseText->SetText(ui.GetText("matchresult_3rd_place"));
        losePanel.SetActive(true);
    }

    // The value fields are the running counters the tweens write, the end values the amounts won.
    // Negative amounts become 0, and a counter with nothing to show is hidden with its parent.
    _gemValue = 0;
    _gemEndValue = std::max(gem, 0);
    _gemText->SetText("0");
    _gemText->GetGameObject().Parent()->SetActive(_gemEndValue > 0);
    _coinValue = 0;
    _coinEndValue = std::max(coin, 0);
    _coinText->SetText("0");
    _coinText->GetGameObject().Parent()->SetActive(_coinEndValue > 0);

    const ProfileLevel current = CurrentLevel();
    _xpValue = std::max(xp, 0);
    _profileLevel = _xpValue > 0 ? CalculateNewLevel(current, _xpValue) : current;

    _xpBar->SetFillClockwise(true);
    _xpBar->SetFillAmount(CalculateFillAmount(current));
    _levelText->SetText(LevelLine(current.Level));
}

void ResultScreen::StartSequence() {
    Ref<ResultScreen> self(this);
    SequenceHandle sequence = Tweens::Sequence();
    sequence.SetTag(FormId::Result);
    auto counter = [this](int& value, Label& label, int end, float seconds) {
        int* shown = &value;
        Label* text = &label;
        return Tweens::To<int>(
                   *this, [shown] { return *shown; },
                   [shown, text](int v) {
                       *shown = v;
                       text->SetText(std::to_string(v));
                   },
                   end, seconds)
            .SetEase(Ease::OutCubic);
    };
    if (_gemEndValue > 0) sequence.Insert(0, counter(_gemValue, *_gemText, _gemEndValue, CounterSeconds));
    if (_coinEndValue > 0) sequence.Insert(0, counter(_coinValue, *_coinText, _coinEndValue, CounterSeconds));
    // t is where the next stage starts. With coins and a level-up the bar runs from 2 to 5 seconds
    // and the buttons from 5 to 6; with nothing won the buttons start at 0.
    float t = _gemEndValue > 0 || _coinEndValue > 0 ? CounterSeconds : 0;

    const float fill = CalculateFillAmount(_profileLevel);
    if (_xpValue > 0 && CurrentLevel().Level < _profileLevel.Level) {
        // Up to the top of the old level, drained backwards, then into the new one; the reward
        // popup for the levels reached opens at the end.
        sequence.Insert(t, UiTweens::Fill(*_xpBar, 1, BarSeconds).SetEase(Ease::OutCubic));
        sequence.Append(UiTweens::Fill(*_xpBar, 0, BarSeconds).SetEase(Ease::OutCubic).OnStart([self] {
            if (self) self->_xpBar->SetFillClockwise(false);
        }));
        sequence.Append(UiTweens::Fill(*_xpBar, fill, BarSeconds)
                            .SetEase(Ease::OutCubic)
                            .OnStart([self] {
                                if (!self) return;
                                // The label changes only now, while the bar is empty, and the
                                // direction goes back so that the new level fills the usual way.
                                self->_levelText->SetText(LevelLine(self->_profileLevel.Level));
                                self->_xpBar->SetFillClockwise(true);
                            })
                            .OnComplete([self] {
                                if (!self) return;
                                UI& ui = *UI::Instance;
                                if (auto* popup = ui.GetForm<RewardPopup>(FormId::Reward)) {
                                    popup->SetLevelupMode(self->_profileLevel);
                                    ui.OpenForm(FormId::Reward);
                                }
                            }));
        t += 3 * BarSeconds;
    } else if (_xpValue > 0) {
        sequence.Insert(t, UiTweens::Fill(*_xpBar, fill, 2 * BarSeconds).SetEase(Ease::OutCubic));
        t += 2 * BarSeconds;
    }
    sequence.Insert(t, Tweens::Scale(_returnButton->GetTransform(), 1, ButtonSeconds).SetEase(Ease::InCubic));
    sequence.Insert(t, Tweens::Scale(_replayButton->GetTransform(), 1, ButtonSeconds).SetEase(Ease::InCubic));
    sequence.OnComplete([self] {
        if (self) self->Group().SetInteractable(true);
    });
}

void ResultScreen::OnReturn() {
    // Input closes first: a second press would run EndSequence twice and credit the winnings
    // twice.
    Group().SetInteractable(false);
    EndSequence(false);
}

void ResultScreen::OnReplay() {
    Group().SetInteractable(false);
    EndSequence(true);
}

void ResultScreen::EndSequence(bool replay) {
    GameManager& game = *GameManager::Instance;
    SequenceHandle sequence = Tweens::Sequence();
    sequence.SetTag(FormId::Result);
    auto countDown = [this](int& value, Label& label) {
        int* shown = &value;
        Label* text = &label;
        return Tweens::To<int>(
                   *this, [shown] { return *shown; },
                   [shown, text](int v) {
                       *shown = v;
                       text->SetText(std::to_string(v));
                   },
                   0, 1)
            .SetEase(Ease::OutCubic);
    };
    // The header's targets are worked out from the balance now, which includes any level-up gems
    // and coins already claimed: 100 held and 30 won count the header to 130 while the label falls
    // from 30 to 0.
    const int gemBalance = game.Profile ? game.Profile->Gem : 0;
    const int coinBalance = game.Profile ? game.Profile->Coin : 0;
    if (_gemValue > 0) {
        sequence.Insert(0, countDown(_gemValue, *_gemText));
        _header->UpdateGem(Saturate(int64_t(gemBalance) + _gemEndValue), 1);
    }
    if (_coinValue > 0) {
        sequence.Insert(0, countDown(_coinValue, *_coinText));
        _header->UpdateCoin(Saturate(int64_t(coinBalance) + _coinEndValue), 1);
    }
    // Copies are captured rather than the screen, so the write does not need it to exist. The
    // balance is read again here, so a change made during the countdown is not overwritten.
    sequence.OnComplete([gem = _gemEndValue, coin = _coinEndValue, level = _profileLevel, replay] {
        GameManager* manager = GameManager::Instance.Get();
        if (!manager) return;
        if (PlayerProfile* profile = manager->Profile.get()) {
            profile->Gem = Saturate(int64_t(profile->Gem) + gem);
            profile->Coin = Saturate(int64_t(profile->Coin) + coin);
            // The race's experience counts towards the next result's bar. A level reached is
            // written by the level-up claim, together with its rewards.
            if (!profile->Level) profile->Level = std::make_shared<ProfileLevel>(ProfileLevel{0, 1});
            // A profile still below the level reached is left alone, experience included, as that
            // level-up was not claimed. Otherwise the larger total is kept, so experience the
            // claim has already written stays put.
            if (profile->Level->Level >= level.Level)
                profile->Level->XP = std::max(profile->Level->XP, level.XP);
        }
        manager->LoadMainMenu(replay);
    });
}
