/*
 * Turns one shop entry into a button whose tap places, buys or explains a lock. Init binds the
 * entry and the editor; after that, each UpdateInfo works out _locked, _availableNum and, when no
 * copy is left, the price. OnButton acts on those stored values, so UpdateInfo has to run after
 * Init and after each change to the placed list or the owned counts.
 */
#include "game/editor/ObstacleButton.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "game/core/GameManager.hpp"
#include "game/editor/LevelEditor.hpp"
#include "game/ui/UI.hpp"
#include "rules/Economy.hpp"

namespace {
// Throws with the path when the element or its component is absent, so the references Init keeps
// are not null.
template <class T>
T& Find(GameObject& root, const char* path) {
    GameObject* element = root.Find(path);
    T* component = element ? element->GetComponent<T>() : nullptr;
    if (!component) throw AssetError(root.Name() + ": the obstacle button needs \"" + path + "\"");
    return *component;
}

// Gives 0 without a profile or level, which is below the 1 that FindUnlockLevel falls back to, so
// an unlisted obstacle then stays locked.
int ProfileLevelNumber() {
    const GameManager& game = *GameManager::Instance;
    return game.Profile && game.Profile->Level ? game.Profile->Level->Level : 0;
}
}  // namespace

void ObstacleButton::Init(const ObstacleShopConfig& config, LevelEditor& editor) {
    GameObject& self = GetGameObject();
    self.SetName(std::to_string(config.Id));
    _button = GetGameObject().GetComponent<Button>();
    if (!_button) throw AssetError(self.Name() + ": the obstacle button needs its own button");
    _icon = &Find<Image>(self, "Icon");
    _text = &Find<Label>(self, "Text");
    _buttonText = &Find<Label>(self, "Button/Text");
    _config = config;
    _editor = &editor;
    _obstacleIndex = GameManager::ObstacleIdToIndex(config.Id);
    _availableNum = 0;
    _cost = Resource{ResourceId::Gem, config.Gem};
    // Clears earlier listeners first, so one tap runs OnButton once even after a second Init.
    _button->OnClick().RemoveAllListeners();
    _button->OnClick().AddListener([this] { OnButton(); });
    _icon->SetSprite(UI::Instance->GetObstacleIcon(config.Id));
}

int ObstacleButton::UsedObstacleCount(const std::vector<int>& sequence) const {
    return static_cast<int>(std::count(sequence.begin(), sequence.end(), _obstacleIndex));
}

int ObstacleButton::FindUnlockLevel() const {
    const GameManager& game = *GameManager::Instance;
    return game.Config ? rules::UnlockLevel(*game.Config, _config.Id) : 1;
}

void ObstacleButton::UpdateInfo(const std::vector<int>& sequence) {
    const GameManager& game = *GameManager::Instance;
    UI& ui = *UI::Instance;
    const bool listed = game.OwnedObstacles && game.OwnedObstacles->contains(_config.Id);
    // -1 marks an obstacle with no entry, as opposed to one listed with 0 copies, which counts as
    // unlocked.
    const int32_t owned = listed ? game.OwnedObstacles->CountOf(_config.Id) : -1;
    // Unlocked as the server counts it: an entry of its own, or the level that unlocks it
    // reached (a level's reward may not have reached the counts yet).
    _locked = owned < 0 && ProfileLevelNumber() < FindUnlockLevel();
    if (_locked || !game.OwnedObstacles) {
        _locked = true;
        _availableNum = 0;
        _text->SetText("");
        _buttonText->SetText(
            fmt::format("<sprite name=\"lock\"> {0} {1}", ui.GetText("level"), FindUnlockLevel()));
        return;
    }
    // Unlocked by level but not listed, -1 becomes 0 copies. With 3 owned and 1 placed the text
    // reads 2/3.
    const int32_t n = std::max(0, owned);
    _availableNum = n - UsedObstacleCount(sequence);
    _text->SetText(fmt::format("{0}/{1}", _availableNum, n));
    if (_availableNum != 0) {
        _buttonText->SetText(ui.GetText("editor_place"));
        return;
    }
    // The price depends on the copies owned, so it is worked out again whenever none is left to
    // place.
    _cost.Amount = rules::ObstaclePrice(_config, n);
    _buttonText->SetText(fmt::format("{0} <sprite name=\"gem\">", _cost.Amount));
}

void ObstacleButton::OnButton() {
    LevelEditor* editor = _editor.Get();
    if (!editor) return;
    if (_locked) return editor->OnLockedObstacle(FindUnlockLevel());
    if (_availableNum <= 0)
        editor->OnBuyObstacle(_config.Id, _cost);
    else
        editor->OnPlaceObstacle(_obstacleIndex);
}
