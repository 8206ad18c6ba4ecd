#pragma once
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "game/ui/FormId.hpp"
#include "protocol/GameConfig.hpp"

class Button;
class Image;
class Label;

// The three ways the shops draw a pack; a tap on one starts its store purchase, whose outcome
// arrives later as an event. Paths are below the item's own element.

// One coin or gem pack in the shop's list: icon, amount with the currency's sprite, price.
class ShopItemSimple final : public Behaviour {
public:
    void Init(FormId parentId);
    void UpdateStrings() {}
    void SetItem(const ShopConfig& entry);
    void OnClick();
    const std::string& ProductId() const { return _productId; }

private:
    FormId _parentId = FormId::None;
    std::string _productId;
    Ref<Button> _button;
    Ref<Image> _image;
    Ref<Label> _valueText;
    Ref<Label> _costText;
};

// One bundle: its picture, the gems, coins and first obstacle it holds (each hidden when there
// is none), and its price.
class ShopItemBundle final : public Behaviour {
public:
    void Init(FormId parentId);
    void UpdateStrings() {}
    void SetItem(const ShopConfig& entry);
    void OnClick();
    const std::string& ProductId() const { return _productId; }

private:
    FormId _parentId = FormId::None;
    std::string _productId;
    Ref<Button> _button;
    Ref<Image> _image;
    Ref<Image> _gemIcon;
    Ref<Image> _coinIcon;
    Ref<Image> _obstacleIcon;
    Ref<Label> _gemValueText;
    Ref<Label> _coinValueText;
    Ref<Label> _obstacleValueText;
    Ref<Label> _costText;
};

// A gem pack and a coin pack side by side, as the mini shop offers them; amounts without sprites.
class ShopItemHorizontal final : public Behaviour {
public:
    void Init(FormId parentId);
    void UpdateStrings() {}
    void SetGemItem(const ShopConfig& entry);
    void SetCoinItem(const ShopConfig& entry);
    void OnGem();
    void OnCoin();
    const std::string& GemProductId() const { return _gemProductId; }
    const std::string& CoinProductId() const { return _coinProductId; }

private:
    FormId _parentId = FormId::None;
    std::string _gemProductId;
    Ref<Button> _gemButton;
    Ref<Image> _gemImage;
    Ref<Label> _gemValueText;
    Ref<Label> _gemCostText;
    std::string _coinProductId;
    Ref<Button> _coinButton;
    Ref<Image> _coinImage;
    Ref<Label> _coinValueText;
    Ref<Label> _coinCostText;
};
