#pragma once
#include <string>

#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Button;
class Header;
class Label;
class ShopItemBundle;
class ShopItemHorizontal;

// The popup of the main menu's shop button: the packs flagged most popular, one bundle and a
// coin and a gem pack side by side, and the way to the full shop.
class MiniShop final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;
    void Open() override;
    void Prepare();
    // Counts the header to the cached balance (over a second while the mini shop is open).
    void UpdateCurrencies();
    void OnMore();

    ShopItemBundle& BundleItem() const { return *_shopItemBundle; }
    ShopItemHorizontal& HorizontalItem() const { return *_shopItemHorizontal; }
    static constexpr const char* PopularFlag = "most_popular";

protected:
    void OnOpening() override { Prepare(); }
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnClose();
    void OnPurchaseSucceeded(std::string productId);
    void OnPurchaseFailed(std::string productId);

    Ref<Header> _header;
    Ref<Button> _moreButton;
    Ref<Button> _closeButton;
    Ref<Label> _titleText;
    Ref<Label> _moreButtonText;
    Ref<Label> _closeButtonText;
    Ref<ShopItemBundle> _shopItemBundle;
    Ref<ShopItemHorizontal> _shopItemHorizontal;
};
