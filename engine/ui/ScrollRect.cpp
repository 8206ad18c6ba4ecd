/*
 * Places the content inside the viewport along two axes, measuring both in the viewport's space
 * and moving the content through its anchored position. A scrollbar's change arrives through the
 * listeners added in Awake and goes to SetNormalizedPosition, which ends in Moved. Moved writes
 * the resulting position back to the bars and then runs the change handlers. The _updatingBars
 * flag separates those write-backs from a user's drag.
 */
#include "engine/ui/ScrollRect.hpp"

#include <cmath>

#include "engine/core/GameObject.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Scrollbar.hpp"

namespace {
float Min(const Rect& r, int axis) { return axis == 0 ? r.xMin() : r.yMin(); }
float Max(const Rect& r, int axis) { return axis == 0 ? r.xMax() : r.yMax(); }
float Length(const Rect& r, int axis) { return axis == 0 ? r.width : r.height; }
}  // namespace

void ScrollRect::Awake() {
    // The listeners capture a Ref and test it before use, rather than counting on `this` still
    // existing when a bar fires.
    Ref<ScrollRect> self(this);
    if (Scrollbar* bar = _horizontalScrollbar.Get())
        bar->OnValueChanged().AddListener([self](float v) {
            if (self && !self->_updatingBars) self->SetHorizontalNormalizedPosition(v);
        });
    if (Scrollbar* bar = _verticalScrollbar.Get())
        bar->OnValueChanged().AddListener([self](float v) {
            if (self && !self->_updatingBars) self->SetVerticalNormalizedPosition(v);
        });
    SyncScrollbars();
}

RectTransform* ScrollRect::Viewport() const {
    if (RectTransform* v = _viewport.Get()) return v;
    return GetGameObject().GetComponent<RectTransform>();
}

float ScrollRect::HorizontalNormalizedPosition() { return NormalizedPosition(0); }
float ScrollRect::VerticalNormalizedPosition() { return NormalizedPosition(1); }
void ScrollRect::SetHorizontalNormalizedPosition(float value) { SetNormalizedPosition(0, value); }
void ScrollRect::SetVerticalNormalizedPosition(float value) { SetNormalizedPosition(1, value); }

float ScrollRect::NormalizedPosition(int axis) {
    RectTransform* content = Content();
    RectTransform* view = Viewport();
    if (!content || !view) return 0;
    Rect bounds = content->BoundsIn(*view);
    Rect viewRect = view->GetRect();
    float hidden = Length(bounds, axis) - Length(viewRect, axis);
    // Content that fits is shown from its start: the top (1) or the left end (0).
    if (hidden <= 0) return axis == 1 ? 1.0f : 0.0f;
    // With a view from 0 to 100 and content from -50 to 250, 200 units are hidden and 50 of them
    // lie before the view, which gives 0.25.
    return (Min(viewRect, axis) - Min(bounds, axis)) / hidden;
}

void ScrollRect::SetNormalizedPosition(int axis, float value) {
    // Leaves before Moved, so neither the bars nor the handlers hear of it.
    if (std::isnan(value)) return;
    RectTransform* content = Content();
    RectTransform* view = Viewport();
    if (!content || !view || !content->ParentRect()) return;
    value = math::Clamp01(value);
    Rect bounds = content->BoundsIn(*view);
    Rect viewRect = view->GetRect();
    float hidden = Length(bounds, axis) - Length(viewRect, axis);
    float delta = 0;
    if (hidden <= 0) {
        // Content that fits shows from its start: its top, or its left end.
        delta = axis == 1 ? Max(viewRect, 1) - Max(bounds, 1) : Min(viewRect, 0) - Min(bounds, 0);
    } else {
        // The inverse of NormalizedPosition. With the view starting at 0, 200 hidden and a value
        // of 0.5, the content should start at -100; if it starts at -50, delta is -50.
        delta = Min(viewRect, axis) - value * hidden - Min(bounds, axis);
    }
    // Tiny differences are not written to the transform, but Moved still runs below.
    if (std::fabs(delta) > 1e-4f) {
        Vec3 step(0, 0, 0);
        step[axis] = delta;
        Transform& viewTransform = view->GetTransform();
        Transform& parent = content->ParentRect()->GetTransform();
        // The step is in viewport units, while the anchored position is in the parent's.
        // Converting two points and subtracting cancels the translation and keeps scale and
        // rotation.
        Vec3 from = parent.InverseTransformPoint(viewTransform.TransformPoint(Vec3(0, 0, 0)));
        Vec3 to = parent.InverseTransformPoint(viewTransform.TransformPoint(step));
        content->SetAnchoredPosition(content->AnchoredPosition() + Vec2(to - from));
    }
    Moved();
}

// The full distance is applied first, then each enabled axis is set again from its clamped
// position, which pulls an overshoot such as 1.2 back to 1. Each of those calls ends in Moved, so
// with both axes enabled the handlers run twice.
void ScrollRect::ScrollBy(const Vec2& viewportDelta) {
    RectTransform* content = Content();
    RectTransform* view = Viewport();
    if (!content || !view || !content->ParentRect()) return;
    Vec3 step(_horizontal ? viewportDelta.x : 0, _vertical ? viewportDelta.y : 0, 0);
    Transform& viewTransform = view->GetTransform();
    Transform& parent = content->ParentRect()->GetTransform();
    Vec3 from = parent.InverseTransformPoint(viewTransform.TransformPoint(Vec3(0, 0, 0)));
    Vec3 to = parent.InverseTransformPoint(viewTransform.TransformPoint(step));
    content->SetAnchoredPosition(content->AnchoredPosition() + Vec2(to - from));
    // Back within the ends.
    if (_horizontal) SetNormalizedPosition(0, math::Clamp01(NormalizedPosition(0)));
    if (_vertical) SetNormalizedPosition(1, math::Clamp01(NormalizedPosition(1)));
    // With both axes off no call above has reached Moved, so it is run here.
    if (!_horizontal && !_vertical) Moved();
}

void ScrollRect::Moved() {
    // The bars come first, so handlers find them already matching the new position.
    SyncScrollbars();
    _onValueChanged.Invoke(Vec2(NormalizedPosition(0), NormalizedPosition(1)));
}

void ScrollRect::SyncScrollbars() {
    // While this is set, the listeners from Awake ignore the bars, so a position written here
    // cannot return as a request to scroll.
    _updatingBars = true;
    RectTransform* content = Content();
    RectTransform* view = Viewport();
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = axis == 0 ? _horizontalScrollbar.Get() : _verticalScrollbar.Get();
        if (!bar || !content || !view) continue;
        Rect bounds = content->BoundsIn(*view);
        float contentLength = Length(bounds, axis);
        float viewLength = Length(view->GetRect(), axis);
        // A view of 100 over content of 400 gives a handle of 0.25; content that is shorter than
        // the view, or has no length, gives a full one.
        bar->SetSize(contentLength > 0 ? math::Clamp01(viewLength / contentLength) : 1);
        bar->SetValueWithoutNotify(NormalizedPosition(axis));
    }
    _updatingBars = false;
}
