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
// A pillar-boxed canvas never gets wider than its reference shape: on a screen wider than
// that it keeps the reference size, fitted to the screen's height and centred, and the renderer
// paints the sides with bars of the bar colour, so a portrait layout stays whole.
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
    bool PillarBox() const { return _pillarBox; }
    void SetPillarBox(bool pillarBox) { _pillarBox = pillarBox; }
    const Color& BarColor() const { return _barColor; }
    // The screen rectangles (pixels) beside a pillar-boxed canvas that it does not cover; empty
    // while it covers the screen.
    std::vector<Rect> PillarBars() const;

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
    bool _pillarBox = false;
    Color _barColor{0, 0, 0, 1};
    float _scaleFactor = 1;
    Vec2 _screenSize{0, 0};
    uint64_t _enabledOrder = 0;

    BOOST_DESCRIBE_CLASS(Canvas, (), (), (),
                         (_referenceResolution, _matchWidthOrHeight, _sortingOrder, _pillarBox, _barColor))
};

// Clips everything below its element to its rectangle (a scroll view's viewport): nothing
// outside is drawn or hit by the pointer.
class RectMask final : public Component {
    BOOST_DESCRIBE_CLASS(RectMask, (), (), (), ())
};
