/*
 * Prepares the menu backdrop once in Awake, then keeps it moving through an event and a coroutine.
 * Awake sets the camera, colours the characters and stores their animators, through which the
 * line-up objects are later found. While enabled, matchmaking events show or hide the line-up
 * according to the match's player list, and the coroutine gives the main character a new idle move
 * from time to time.
 */
#include "game/ui/MenuScene.hpp"

#include <fmt/format.h>

#include <string>

#include "base/Log.hpp"
#include "base/Random.hpp"
#include "engine/anim/Animator.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "game/race/AnimationHash.hpp"

namespace {
constexpr const char* MatchmakingEvent = "matchmaking:state";

// A random one of the three idle moves.
std::string AnyIdle() { return fmt::format("Idle{0}", Random::Range(1, 4)); }

// White stands in when there is no match controller to ask.
Color ParticipantColor(int index) {
    const MatchController* match = MatchController::Instance.Get();
    return match ? match->GetColor(index) : Color::White();
}

// Colours the character's body (its first mesh) and every part painted like it, and gives the
// animator of its model.
Animator* SetUpCharacter(GameObject* character, int colorIndex, const char* path) {
    if (!character) {
        Log::Error("MenuScene: the menu level has no {}", path);
        return nullptr;
    }
    // Without a match controller the characters keep their authored colours.
    if (MatchController::Instance) {
        if (auto* body = character->GetComponentInChildren<MeshRenderer>(true)) {
            // A copy, taken before the loop because the loop repaints the body too. With a grey
            // body, grey sleeves and black shoes, the body and sleeves take the new colour and the
            // shoes stay black.
            const Color authored = body->GetMaterial().color;
            const Color color = ParticipantColor(colorIndex);
            for (MeshRenderer* part : character->GetComponentsInChildren<MeshRenderer>(true))
                if (part->GetMaterial().color == authored) part->GetMaterial().color = color;
        }
    }
    return character->GetComponentInChildren<Animator>(true);
}
}  // namespace

void MenuScene::Awake() {
    if (Camera* camera = Camera::Main()) {
        camera->SetBackgroundColor(BackgroundColor);
        camera->SetFarClipPlane(FarClipPlane);
        camera->GetTransform().SetPosition(CameraPosition);
        camera->GetTransform().SetEulerAngles({0, 0, 0});
    }
    // The main character takes colour index 0, the same as the first line-up character.
    _playerAnimator = SetUpCharacter(GameObject::FindByPath(CharacterPath), 0, CharacterPath);
    if (_playerAnimator) _playerAnimator->SetTrigger(AnimationHash::Idle1);
    for (int i = 0; i < LineUpSize; ++i) {
        const std::string path = fmt::format(LineUpPath, i);
        _animators[i] = SetUpCharacter(GameObject::FindByPath(path), i, path.c_str());
        // Has to follow the assignment above, since LineUpObject finds the object through the
        // stored animator. The line-up stays hidden until a matchmaking event shows it.
        if (GameObject* shown = LineUpObject(i)) shown->SetActive(false);
    }
}

void MenuScene::OnEnable() {
    EventManager::Subscribe(MatchmakingEvent,
                            Callback<MatchmakingState>(this, &MenuScene::MatchmakingStateChanged));
    StartCoroutine(ChangeIdle());
}

void MenuScene::OnDisable() {
    if (EventManager::Has(MatchmakingEvent))
        EventManager::Unsubscribe(MatchmakingEvent,
                                  Callback<MatchmakingState>(this, &MenuScene::MatchmakingStateChanged));
}

// The index must lie from 0 to LineUpSize - 1; it is not checked here. A character without an
// animator gives null, which the callers skip.
GameObject* MenuScene::LineUpObject(int index) const {
    const Animator* animator = _animators[static_cast<size_t>(index)].Get();
    return animator ? animator->GetGameObject().Parent() : nullptr;
}

bool MenuScene::PlayerJoined(int index) const {
    const MatchController* match = MatchController::Instance.Get();
    if (!match) return false;
    // Matches by colour index, not by order of joining: a lone player with colour index 2 fills
    // Player_2 and leaves the other places empty.
    for (const auto& [userId, info] : match->Players())
        if (info.ColorIndex == index) return true;
    return false;
}

void MenuScene::MatchmakingStateChanged(const MatchmakingState& state) {
    const MatchController* match = MatchController::Instance.Get();
    // Any one of these hides the whole line-up: matchmaking is idle, there is no match controller,
    // or its player list is empty.
    const bool nobody = state == MatchmakingState::None || !match || match->Players().empty();
    for (int i = 0; i < LineUpSize; ++i) {
        GameObject* shown = LineUpObject(i);
        if (!shown) continue;
        if (nobody || !PlayerJoined(i)) {
            shown->SetActive(false);
        } else if (!shown->ActiveSelf()) {
            // A character already there keeps its move.
            shown->SetActive(true);
            _animators[static_cast<size_t>(i)]->SetTrigger(AnyIdle());
        }
    }
}

Coroutine MenuScene::ChangeIdle() {
    for (;;) {
        // Drawn anew on each pass, so the gaps vary between moves. Waiting comes first, which
        // leaves the Idle1 from Awake undisturbed for at least 5 seconds.
        const WaitForSeconds wait{Random::Range(IdleChangeMinSeconds, IdleChangeMaxSeconds)};
        co_await wait;
        // Tested after each wait, because the animator may have gone in the meantime.
        if (_playerAnimator) _playerAnimator->SetTrigger(AnyIdle());
    }
}
