#pragma once
#include <array>
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// The rectangle of a UI element, laid out inside its parent's rectangle by anchors (fractions
// of the parent's rectangle), a pivot (a fraction of its own), an anchored position (the
// pivot's offset from the anchor point) and a size delta (its size beyond the anchors' span).
//
// The object's Transform keeps the element's real local position, so world positions, tweens
// and shakes on the Transform work on UI elements too: a change made through the Transform is
// taken into the anchored position at the next read, and a change of the parent's size moves
// the Transform so that the anchored position stays.
class RectTransform final : public Component {
public:
    const Vec2& AnchorMin() const { return _anchorMin; }
    const Vec2& AnchorMax() const { return _anchorMax; }
    const Vec2& Pivot() const { return _pivot; }
    void SetAnchorMin(const Vec2& anchor);
    void SetAnchorMax(const Vec2& anchor);
    void SetAnchors(const Vec2& min, const Vec2& max);
    void SetPivot(const Vec2& pivot);

    Vec2 AnchoredPosition();
    void SetAnchoredPosition(const Vec2& position);
    const Vec2& SizeDelta() const { return _sizeDelta; }
    void SetSizeDelta(const Vec2& size) { _sizeDelta = size; }
    // Corner offsets from the anchors: lower-left and upper-right.
    Vec2 OffsetMin();
    Vec2 OffsetMax();
    void SetOffsetMin(const Vec2& offset);
    void SetOffsetMax(const Vec2& offset);

    // The rectangle in the element's own space, relative to its pivot. It follows the parent's
    // size at once; a size that a layout group sets is current after Refresh (which every
    // corner and bounds query runs).
    Rect GetRect() const;
    Vec2 Size() const;
    // Lower-left, upper-left, upper-right, lower-right corners in world space (canvas pixels).
    std::array<Vec3, 4> WorldCorners();
    // The axis-aligned box around this rectangle in another element's own space.
    Rect BoundsIn(RectTransform& other);
    // A world point in this element's own space (relative to its pivot).
    Vec2 WorldToLocal(const Vec2& world);
    bool ContainsWorldPoint(const Vec2& world);

    // Places the rectangle at the given rectangle of the parent's own space; anchors that span
    // are collapsed to their lower-left point first.
    void PlaceInParent(const Rect& rectInParent);

    RectTransform* ParentRect() const;
    // Brings the Transform up to date with the anchored position, parents first, running the
    // layout groups on the way down.
    void Refresh();

private:
    Vec2 AnchorReference() const;
    void Sync();

    Vec2 _anchorMin{0.5f, 0.5f};
    Vec2 _anchorMax{0.5f, 0.5f};
    Vec2 _pivot{0.5f, 0.5f};
    Vec2 _anchoredPosition{0, 0};
    Vec2 _sizeDelta{100, 100};
    // The anchor point and local position last written, to tell outside moves from layout ones.
    Vec2 _writtenReference{0, 0};
    Vec2 _writtenPosition{0, 0};
    bool _synced = false;

    BOOST_DESCRIBE_CLASS(RectTransform, (), (), (),
                         (_anchorMin, _anchorMax, _pivot, _anchoredPosition, _sizeDelta))
};
