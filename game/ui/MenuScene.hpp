#pragma once
#include <array>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "game/match/MatchController.hpp"

class Animator;

// The menu level's backdrop: sets the camera up, colours and animates the main-menu character,
// and shows one character in its participant colour per joined player in the line-up while
// the client looks for a match.
class MenuScene final : public Behaviour {
public:
    // Subscribed to "matchmaking:state" while the menu scene is active, whether or not the
    // matchmaking screen is open.
    void MatchmakingStateChanged(const MatchmakingState& state);
    // Some participant has this colour index.
    bool PlayerJoined(int index) const;

    static constexpr Color BackgroundColor{0.5692418f, 0.8695784f, 0.9811321f, 1};
    static constexpr float FarClipPlane = 100;
    static constexpr Vec3 CameraPosition{0, 0.7f, -5};
    static constexpr const char* CharacterPath = "/MainMenuPart/Character";
    // With the colour index in place of {0}.
    static constexpr const char* LineUpPath = "/MatchmakingPart/Player_{0}";
    static constexpr int LineUpSize = 4;
    // The idle change comes after a random wait in this range.
    static constexpr float IdleChangeMinSeconds = 5;
    static constexpr float IdleChangeMaxSeconds = 10;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    Coroutine ChangeIdle();
    // The object shown or hidden for a line-up character: the one above its animated model.
    GameObject* LineUpObject(int index) const;

    Ref<Animator> _playerAnimator;
    std::array<Ref<Animator>, LineUpSize> _animators;
};
