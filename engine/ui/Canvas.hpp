#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

class RectTransform;

// The root of a UI tree: its rectangle covers the screen, scaled so that the layout is authored
// for one reference resolution (portrait 1080 x 1920 by default) and shows the same on any
// screen. World space under a canvas is screen pixels, origin at the bottom left, so an
// element's world corners are where it appears on the screen.
//
// Canvases draw in order of sortingOrder, then in the order they became active; within a canvas,
// later siblings draw over earlier ones and children over their parents.
class Canvas final : public Behaviour {
public:
    ~Canvas() override;
    const Vec2& ReferenceResolution() const { return _referenceResolution; }
    // 0 fits the reference width to the screen, 1 the height; in between blends them.
    float MatchWidthOrHeight() const { return _matchWidthOrHeight; }
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    // Screen pixels per canvas unit.
    float ScaleFactor() const { return _scaleFactor; }
    // The canvas's size in its own units.
    Vec2 Size() const;

    // Fits the canvas to the current screen (the platform's screen, or the reference
    // resolution when there is none). Runs each frame and before every hit test and draw.
    void UpdateScale();
    void UpdateScale(float screenWidth, float screenHeight);

    // Active and enabled root canvases in drawing order.
    static std::vector<Canvas*> All();
    // The canvas an element belongs to (the nearest above it), or null.
    static Canvas* Of(const GameObject& element);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override { UpdateScale(); }

private:
    Vec2 _referenceResolution{1080, 1920};
    float _matchWidthOrHeight = 0.5f;
    int _sortingOrder = 0;
    float _scaleFactor = 1;
    uint64_t _enabledOrder = 0;

    BOOST_DESCRIBE_CLASS(Canvas, (), (), (), (_referenceResolution, _matchWidthOrHeight, _sortingOrder))
};

// Clips everything below its element to its rectangle (a scroll view's viewport): nothing
// outside is drawn or hit by the pointer.
class RectMask final : public Component {
    BOOST_DESCRIBE_CLASS(RectMask, (), (), (), ())
};
