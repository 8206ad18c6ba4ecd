#pragma once
#include <array>
#include <string>

#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "game/match/MatchController.hpp"
#include "game/ui/Form.hpp"

class Button;
class Image;
class Label;

// While the client looks for a match: how many players have joined, what is still awaited (with
// dots counting up), and once the course is known its five obstacles, one after the other. The
// cancel button (and the back key) leaves the search for the main menu.
class MatchmakingScreen final : public Form {
public:
    void Init() override;
    // Only the cancel button's label: everything else is set when it is shown.
    void UpdateStrings() override;

    // Subscribed to "matchmaking:state" while the screen is active.
    void MatchmakingStateChanged(const MatchmakingState& state);
    // Empties both texts and hides the obstacle row.
    void Clear();
    // The line for the state shown and the number of players.
    std::string GetDescription() const;
    void OnCancel();

    MatchmakingState ShownState() const { return _state; }

    // The main camera looks at the menu level's line-up while the screen is up.
    static constexpr Vec3 CameraPosition{50, 2, -5};
    // Where the camera goes down to while the course's obstacles come in.
    static constexpr float CourseCameraY = 1.5f;
    static constexpr int MaxPlayers = 4;
    static constexpr int ObstacleCount = 5;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnOpening() override;
    void OnClosed() override { Clear(); }

private:
    Coroutine Dots();
    // Fills the obstacle row with the map's icons and brings them in one after the other.
    void ShowObstacles(const MatchController& match);

    Ref<Label> _counterText;
    Ref<Label> _descriptionText;
    Ref<GameObject> _obstacles;
    std::array<Ref<Image>, ObstacleCount> _obstacleSlots;
    std::array<Ref<Image>, ObstacleCount> _obstacleIcons;
    Ref<Button> _cancelButton;
    Ref<Label> _cancelText;
    MatchmakingState _state = MatchmakingState::None;
    CoroutineHandle _dots;
};
