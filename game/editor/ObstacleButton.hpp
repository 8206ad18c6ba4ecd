#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "protocol/GameConfig.hpp"
#include "protocol/Resource.hpp"

class Button;
class Image;
class Label;
class LevelEditor;

// One obstacle on sale in the level editor: it places a copy the player owns and has not placed
// yet, buys one more copy for gems at its inflating price, or, while the obstacle is locked,
// shows the player level that unlocks it.
class ObstacleButton final : public Behaviour {
public:
    void Init(const ObstacleShopConfig& config, LevelEditor& editor);
    // The count of copies left to place over the copies owned, and the action label.
    void UpdateInfo(const std::vector<int>& sequence);
    void OnButton();
    // How many times this obstacle is placed in the sequence.
    int UsedObstacleCount(const std::vector<int>& sequence) const;
    // The player level from which the obstacle can be had.
    int FindUnlockLevel() const;

    int32_t Id() const { return _config.Id; }
    int ObstacleIndex() const { return _obstacleIndex; }
    int AvailableNum() const { return _availableNum; }
    bool Locked() const { return _locked; }
    const Resource& Cost() const { return _cost; }

private:
    Ref<Button> _button;
    Ref<Image> _icon;
    Ref<Label> _text;
    Ref<Label> _buttonText;
    ObstacleShopConfig _config;
    int _obstacleIndex = 0;
    int _availableNum = 0;
    Resource _cost;
    bool _locked = true;
    Ref<LevelEditor> _editor;

    BOOST_DESCRIBE_CLASS(ObstacleButton, (), (), (), ())
};
