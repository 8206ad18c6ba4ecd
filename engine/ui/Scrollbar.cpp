/*
 * Keeps a value and a handle size, both as fractions, and shows them by setting the handle's
 * anchors along the track. Both value setters meet in Set, which places the handle before it runs
 * any handlers. ValueAt is the reverse mapping, from a pointer position to a value, and changes
 * nothing itself.
 */
#include "engine/ui/Scrollbar.hpp"

#include <cmath>

#include "engine/core/GameObject.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/RectTransform.hpp"

namespace {
int AxisOf(ScrollbarDirection d) {
    return d == ScrollbarDirection::BottomToTop || d == ScrollbarDirection::TopToBottom ? 1 : 0;
}
bool Reversed(ScrollbarDirection d) {
    return d == ScrollbarDirection::RightToLeft || d == ScrollbarDirection::TopToBottom;
}
}  // namespace

void Scrollbar::Awake() {
    // The described fields can be filled in without passing through the setters, so they are
    // clamped here before the first layout.
    _value = math::Clamp01(_value);
    _size = math::Clamp01(_size);
    UpdateHandle();
}

void Scrollbar::SetValue(float value) { Set(value, true); }
void Scrollbar::SetValueWithoutNotify(float value) { Set(value, false); }

void Scrollbar::Set(float value, bool notify) {
    if (std::isnan(value)) return;
    value = math::Clamp01(value);
    // Compared after clamping, so asking for 1.5 when the value is already 1 runs no handlers.
    bool changed = value != _value;
    _value = value;
    UpdateHandle();
    if (changed && notify) _onValueChanged.Invoke(_value);
}

void Scrollbar::SetSize(float size) {
    _size = math::Clamp01(size);
    UpdateHandle();
}

bool Scrollbar::IsInteractable() const {
    const GameObject& o = GetGameObject();
    return _interactable && o.ActiveInHierarchy() && FadeGroup::AllowsInteraction(o);
}

// The handle spans `size` of the track, its start moving from one end to the other with the value.
void Scrollbar::UpdateHandle() {
    RectTransform* handle = _handleRect.Get();
    if (!handle) return;
    const int axis = AxisOf(_direction);
    float start = _value * (1 - _size);
    // Mirrors the handle: with size 0.2 and value 0.25 it starts at 0.2, or at 0.6 when reversed.
    if (Reversed(_direction)) start = 1 - _size - start;
    // The anchors across the track are read and written back unchanged.
    Vec2 min = handle->AnchorMin(), max = handle->AnchorMax();
    min[axis] = start;
    max[axis] = start + _size;
    handle->SetAnchors(min, max);
}

float Scrollbar::ValueAt(const Vec2& worldPoint) const {
    RectTransform* track = GetGameObject().GetComponent<RectTransform>();
    if (!track) return _value;
    const int axis = AxisOf(_direction);
    Vec2 local = track->WorldToLocal(worldPoint);
    Rect r = track->GetRect();
    float length = axis == 0 ? r.width : r.height;
    float begin = axis == 0 ? r.xMin() : r.yMin();
    float room = length * (1 - _size);
    // A handle that fills the track has nowhere to go, and the division below would be by zero.
    if (room <= 0) return _value;
    // On a track of 200 with size 0.2 the room is 160, so a pointer 100 along gives (100 - 20) /
    // 160 = 0.5.
    float t = (local[axis] - begin - length * _size / 2) / room;
    t = math::Clamp01(t);
    return Reversed(_direction) ? 1 - t : t;
}
