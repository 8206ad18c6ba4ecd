/*
 * Shows the progress of a match search, driven by "matchmaking:state" events that the form listens
 * to while enabled. An event carries only the state; the players and the course are read from
 * MatchController when it arrives. MatchmakingStateChanged stores the state, writes the counter
 * and restarts the Dots coroutine, which from then on rewrites the description. On entering the
 * Level state it also starts the obstacle animation. Clear returns everything to the idle look,
 * both after Init and when the form closes.
 */
#include "game/ui/forms/MatchmakingScreen.hpp"

#include <fmt/format.h>

#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/Camera.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/UiTweens.hpp"
#include "game/core/GameManager.hpp"
#include "game/ui/UI.hpp"

namespace {
constexpr const char* MatchmakingEvent = "matchmaking:state";
constexpr float FadeSeconds = 0.5f;

// Counts as 0 while no controller exists, which GetDescription treats like a lone player.
int JoinedPlayers() {
    const MatchController* match = MatchController::Instance.Get();
    return match ? static_cast<int>(match->Players().size()) : 0;
}
}  // namespace

void MatchmakingScreen::Init() {
    InitForm(FormId::Matchmaking);
    _counterText = &Element<Label>("Group/SafeArea/BlackBorder/Text");
    _descriptionText = &Element<Label>("Group/SafeArea/Text");
    _obstacles = &Element("Group/SafeArea/Obstacles");
    for (int i = 0; i < ObstacleCount; ++i) {
        // The slots are named by index, "Group/SafeArea/Obstacles/0" to ".../4", each with a child
        // "Icon", so the form's layout must provide all five.
        const std::string slot = fmt::format("Group/SafeArea/Obstacles/{0}", i);
        _obstacleSlots[i] = &Element<Image>(slot);
        _obstacleIcons[i] = &Element<Image>(slot + "/Icon");
    }
    _cancelButton = &BindButton("Group/SafeArea/Cancel", [this] { OnCancel(); });
    _cancelText = &Element<Label>("Group/SafeArea/Cancel/Text");
    // Comes last because it writes to the labels and the obstacle row looked up above.
    Clear();
}

void MatchmakingScreen::UpdateStrings() { _cancelText->SetText(UI::Instance->GetText("matchmaking_cancel")); }

void MatchmakingScreen::OnEnable() {
    // OnDisable builds its callback from the same object and method; the two must stay alike for
    // the subscription to be found again.
    EventManager::Subscribe(MatchmakingEvent,
                            Callback<MatchmakingState>(this, &MatchmakingScreen::MatchmakingStateChanged));
}

void MatchmakingScreen::OnDisable() {
    if (EventManager::Has(MatchmakingEvent))
        EventManager::Unsubscribe(
            MatchmakingEvent, Callback<MatchmakingState>(this, &MatchmakingScreen::MatchmakingStateChanged));
}

void MatchmakingScreen::OnOpening() {
    if (Camera* camera = Camera::Main()) camera->GetTransform().SetPosition(CameraPosition);
}

void MatchmakingScreen::Clear() {
    _counterText->SetText("");
    _descriptionText->SetText("");
    _obstacles->SetActive(false);
    _state = MatchmakingState::None;
}

void MatchmakingScreen::OnCancel() {
    if (MatchController::Instance) {
        // Leaving from the matchmaking screen brings the main menu back.
        MatchController::Instance->LeaveMatch();
        return;
    }
    // Without a controller there is no match to leave, so the forms are switched here.
    UI::Instance->CloseForm(FormId::Matchmaking);
    UI::Instance->OpenForm(FormId::Main);
}

std::string MatchmakingScreen::GetDescription() const {
    const char* key = nullptr;
    switch (_state) {
        case MatchmakingState::Joining: {
            const int joined = JoinedPlayers();
            // The text names the players still missing out of four: one joined gives "3_remain",
            // three give "1_remain". With four, no key is chosen and the line is empty, so Dots
            // shows nothing either.
            if (joined <= 1)
                key = "matchmaking_waiting_text_3_remain";
            else if (joined == 2)
                key = "matchmaking_waiting_text_2_remain";
            else if (joined == 3)
                key = "matchmaking_waiting_text_1_remain";
            break;
        }
        case MatchmakingState::Level:
            key = "matchmaking_finding_level";
            break;
        case MatchmakingState::Done:
            key = "matchmaking_all_done";
            break;
        case MatchmakingState::None:
            break;
    }
    return key ? UI::Instance->GetText(key) : std::string();
}

void MatchmakingScreen::MatchmakingStateChanged(const MatchmakingState& state) {
    // Events that arrive while the form is not open are dropped without being stored.
    if (!IsOpen()) return;
    // Stopped on both paths below, so at most one dots loop writes to the description.
    StopCoroutine(_dots);
    const MatchController* match = MatchController::Instance.Get();
    if (state == MatchmakingState::None || !match || match->Players().empty()) {
        Clear();
        return;
    }
    // The course has just arrived.
    if (state == MatchmakingState::Level && _state != MatchmakingState::Level) ShowObstacles(*match);
    // Set after the comparison above, which needs the previous state, and before GetDescription,
    // which reads the new one.
    _state = state;
    _counterText->SetText(fmt::format("{0} / {1}", match->Players().size(), MaxPlayers));
    _descriptionText->SetText(GetDescription());
    _dots = StartCoroutine(Dots());
}

void MatchmakingScreen::ShowObstacles(const MatchController& match) {
    const MatchStartMessage* data = match.MatchData().get();
    // The match data, its map and the map's list may each be missing; then every slot takes the id
    // 0 icon.
    const json::List<int32_t>* obstacles = data && data->Map ? &data->Map->Obstacles : nullptr;
    for (int i = 0; i < ObstacleCount; ++i) {
        // Slot and icon start with alpha 0, so the row can be activated at once and still fade in
        // from nothing.
        _obstacleSlots[i]->SetColor({1, 1, 1, 0});
        // A map shorter than the course shows the missing icon where an obstacle lacks.
        const bool known = obstacles && *obstacles && static_cast<size_t>(i) < (*obstacles)->size();
        const int32_t id = known ? GameManager::ObstacleIndexToId((**obstacles)[static_cast<size_t>(i)]) : 0;
        _obstacleIcons[i]->SetSprite(UI::Instance->GetObstacleIcon(id));
        _obstacleIcons[i]->SetColor({1, 1, 1, 0});
    }
    _obstacles->SetActive(true);

    // The camera moves from 0 to 1 s, all slots fade in together from 1 to 1.5 s, then the icons
    // follow one at a time. Icon i starts at 1.5 + 0.5 * i, so the last one starts at 3.5 s and
    // ends at 4 s. Changing FadeSeconds shifts the icons' spacing but not the 1.5 s start.
    SequenceHandle sequence = Tweens::Sequence();
    if (Camera* camera = Camera::Main())
        sequence.Insert(0, Tweens::MoveY(camera->GetTransform(), CourseCameraY, 1).SetEase(Ease::InCubic));
    for (int i = 0; i < ObstacleCount; ++i)
        sequence.Insert(1, UiTweens::Fade(*_obstacleSlots[i], 1, FadeSeconds));
    for (int i = 0; i < ObstacleCount; ++i)
        sequence.Insert(1.5f + FadeSeconds * static_cast<float>(i),
                        UiTweens::Fade(*_obstacleIcons[i], 1, FadeSeconds));
    sequence.SetTag(FormId::Matchmaking);
}

Coroutine MatchmakingScreen::Dots() {
    const WaitForSeconds step{0.5f};
    for (;;) {
        // Checked once per round of four steps, or two seconds. If the form closes within a round,
        // Clear has already set the state to None, so the remaining steps write an empty line.
        if (!IsOpen()) co_return;
        for (int dots = 0; dots < 4; ++dots) {
            // No line, no dots.
            const std::string line = GetDescription();
            _descriptionText->SetText(line.empty() ? line
                                                   : line + std::string(static_cast<size_t>(dots), '.'));
            co_await step;
        }
    }
}
