#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/ui/UiEvent.hpp"

class RectTransform;
class Scrollbar;

// A scroll view: a content element larger than its viewport, moved inside it by dragging or
// by setting a normalised position. Horizontal 0 shows the content's left end and 1 its right
// end; vertical 1 shows its top and 0 its bottom. The content never moves beyond its ends.
// Optional scrollbars follow the position (and, each frame, the content's size) and set the
// position when dragged.
class ScrollRect final : public Behaviour {
public:
    RectTransform* Content() const { return _content.Get(); }
    // The viewport's rectangle, or the scroll view's own when no viewport is set.
    RectTransform* Viewport() const;
    bool Horizontal() const { return _horizontal; }
    bool Vertical() const { return _vertical; }

    float HorizontalNormalizedPosition();
    float VerticalNormalizedPosition();
    // Clamped to 0..1; a value that is not a number leaves the position as it is.
    void SetHorizontalNormalizedPosition(float value);
    void SetVerticalNormalizedPosition(float value);
    // Runs with the normalised position (horizontal, vertical) whenever the content moves.
    UiEvent<Vec2>& OnValueChanged() { return _onValueChanged; }

    // Moves the content by a distance in the viewport's units, as a drag does, kept within its ends.
    void ScrollBy(const Vec2& viewportDelta);

protected:
    // Keeps the scrollbars' handles right when the content changes size.
    void LateUpdate() override { SyncScrollbars(); }

private:
    void Awake() override;
    float NormalizedPosition(int axis);
    void SetNormalizedPosition(int axis, float value);
    void Moved();
    void SyncScrollbars();

    Ref<RectTransform> _content;
    Ref<RectTransform> _viewport;
    bool _horizontal = false;
    bool _vertical = true;
    Ref<Scrollbar> _horizontalScrollbar;
    Ref<Scrollbar> _verticalScrollbar;
    UiEvent<Vec2> _onValueChanged;
    bool _updatingBars = false;

    BOOST_DESCRIBE_CLASS(ScrollRect, (), (), (),
                         (_content, _viewport, _horizontal, _vertical, _horizontalScrollbar,
                          _verticalScrollbar))
};
