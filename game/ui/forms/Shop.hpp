#pragma once
#include <boost/describe/class.hpp>
#include <string>

#include "engine/core/Ref.hpp"
#include "engine/core/Template.hpp"
#include "engine/math/Math.hpp"
#include "game/ui/Form.hpp"

class Button;
class Header;
class Label;
class RectTransform;
class ScrollRect;

// Every active pack of the configuration in one scroll list, in the configuration's order, with
// three tabs that scroll to the first coin, gem or bundle pack. Rebuilt at every opening. A
// paid purchase opens the reward popup over it, a failed one the error popup.
class Shop final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;
    void Open() override;
    void Prepare();
    // Counts the header to the cached balance (over a second while the shop is open).
    void UpdateCurrencies();

    void OnCoinTab();
    void OnGemTab();
    void OnBundleTab();

    // Scrolls at once so that the target's upper edge rests TabMargin below the viewport's
    // top, as far as the list goes; false without a scroll view or a target.
    static bool ScrollTo(ScrollRect* scrollView, RectTransform* target);
    // A distance in the viewport's units as a change of the normalised position along the axis.
    static float NormalizeScrollDistance(ScrollRect& scrollView, int axis, float distance);
    // The box around the source's rectangle in the target's own space.
    static Rect TransformBoundsTo(RectTransform& source, RectTransform& target);
    static constexpr float TabMargin = 25;

    ScrollRect& ScrollView() const { return *_scrollRect; }
    RectTransform* FirstCoinItem() const { return _firstCoinItem.Get(); }
    RectTransform* FirstGemItem() const { return _firstGemItem.Get(); }
    RectTransform* FirstBundleItem() const { return _firstBundleItem.Get(); }

protected:
    void OnOpening() override { Prepare(); }
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnClose();
    void OnPurchaseSucceeded(std::string productId);
    void OnPurchaseFailed(std::string productId);
    void OnTab(RectTransform* target, int selected);
    void SelectTab(int selected);

    Ref<Header> _header;
    Ref<ScrollRect> _scrollRect;
    Ref<RectTransform> _firstCoinItem;
    Ref<RectTransform> _firstGemItem;
    Ref<RectTransform> _firstBundleItem;
    Ref<Button> _coinTab;
    Ref<Button> _gemTab;
    Ref<Button> _bundleTab;
    Ref<GameObject> _coinTabSelected;
    Ref<GameObject> _gemTabSelected;
    Ref<GameObject> _bundleTabSelected;
    Ref<Button> _closeButton;
    Ref<Label> _titleText;
    Ref<Label> _closeButtonText;
    TemplateAsset _simplePrefab;
    TemplateAsset _bundlePrefab;

    BOOST_DESCRIBE_CLASS(Shop, (), (), (), (_simplePrefab, _bundlePrefab))
};
