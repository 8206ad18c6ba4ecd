#pragma once
#include <array>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/core/Task.hpp"
#include "engine/core/Template.hpp"
#include "game/ui/Form.hpp"
#include "protocol/Resource.hpp"

class Button;
class Image;
class Label;
class ObstacleButton;
class ScrollRect;

// The level editor's screen: the gem balance, the five slots of the map being built, one button
// per obstacle on sale, and the ways back to the menu, to remove the last obstacle placed and to
// save the map. It keeps the placed list and tells the editor level each change ("editor:push",
// "editor:pop"); buying and saving go to the server, whose answer is what the screen then shows.
class LevelEditor final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;

    // From the obstacle buttons.
    void OnPlaceObstacle(int obstacleIndex);
    void OnBuyObstacle(int obstacleId, const Resource& cost);
    // A locked obstacle was tapped: the player is told the level it unlocks at.
    void OnLockedObstacle(int unlockLevel);
    // The three buttons.
    void OnReturn();
    void OnRemove();
    void OnSave();

    // Exactly five obstacles placed, in an order the stored map does not already hold.
    bool IsSequenceReadyToSave() const;
    const std::vector<int>& Placed() const { return _sequence; }
    const std::vector<Ref<ObstacleButton>>& Buttons() const { return _obstacleButtons; }
    // The message line's text key; empty while it shows nothing.
    const std::string& DialogKey() const { return _dialogKey; }
    // A save or a purchase is waiting for the server.
    bool Busy() const { return _busy; }

    static constexpr int MaxPlaced = 5;
    static constexpr float GemCountSeconds = 1;

protected:
    void OnOpening() override { Setup(); }

private:
    void Setup();
    void UpdateUI();
    Task<void> Save();
    Task<void> BuyObstacle(int obstacleId, Resource cost);
    // The message line: the text of the key with {0} filled in, or nothing for an empty key.
    void ShowDialog(const std::string& key, const std::string& value = {});
    void SetBusy(bool busy);

    std::array<Ref<Image>, MaxPlaced> _icons;
    Ref<Label> _gemText;
    Ref<Label> _dialog;
    Ref<Button> _returnButton;
    Ref<Label> _returnButtonText;
    Ref<Button> _removeButton;
    Ref<Label> _removeButtonText;
    Ref<Button> _saveButton;
    Ref<Label> _saveButtonText;
    Ref<ScrollRect> _scrollRect;
    std::vector<Ref<ObstacleButton>> _obstacleButtons;
    std::vector<int> _sequence;
    int _gemValue = 0;
    int _gemEndValue = 0;
    std::string _dialogKey;
    bool _busy = false;
    TemplateAsset _itemPrefab;

    BOOST_DESCRIBE_CLASS(LevelEditor, (), (), (), (_itemPrefab))
};
