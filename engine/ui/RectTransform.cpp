/*
 * Computes an element's rectangle from its parent's and keeps the Transform's local position in
 * step with it. Size and GetRect work upwards through the parents on demand, while Sync reconciles
 * the anchored position with the Transform in both directions. Refresh does this from the topmost
 * rectangle down, running layouts on the way, and the world-space queries call it before using the
 * matrix.
 */
#include "engine/ui/RectTransform.hpp"

#include <algorithm>
#include <glm/mat4x4.hpp>
#include <limits>

#include "engine/core/GameObject.hpp"
#include "engine/ui/LayoutGroup.hpp"

RectTransform* RectTransform::ParentRect() const {
    GameObject* parent = GetGameObject().Parent();
    return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

Vec2 RectTransform::Size() const {
    RectTransform* parent = ParentRect();
    Vec2 parentSize = parent ? parent->Size() : Vec2(0, 0);
    return parentSize * (_anchorMax - _anchorMin) + _sizeDelta;
}

Rect RectTransform::GetRect() const {
    Vec2 size = Size();
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

Vec2 RectTransform::AnchorReference() const {
    RectTransform* parent = ParentRect();
    if (!parent) return {0, 0};
    Rect r = parent->GetRect();
    Vec2 anchor = _anchorMin + (_anchorMax - _anchorMin) * _pivot;
    return Vec2(r.x, r.y) + anchor * Vec2(r.width, r.height);
}

void RectTransform::Sync() {
    Transform& t = GetTransform();
    Vec3 local = t.LocalPosition();
    Vec2 current(local.x, local.y);
    // A position other than the last one written means something else moved the Transform.
    // Subtracting the old reference keeps that move apart from a parent's resize: written at 60
    // from reference 50, then moved to 75, the anchored position becomes 25; if the reference is
    // now 70, the target is 95.
    if (_synced && current != _writtenPosition) _anchoredPosition = current - _writtenReference;
    Vec2 reference = AnchorReference();
    Vec2 target = reference + _anchoredPosition;
    if (!_synced || target != current) t.SetLocalPosition(Vec3(target, local.z));
    _writtenReference = reference;
    _writtenPosition = target;
    _synced = true;
}

void RectTransform::Refresh() {
    // Layouts place (and may size) what lies below them, so they run on the way down.
    if (RectTransform* parent = ParentRect()) {
        parent->Refresh();
        if (auto* layout = parent->GetGameObject().GetComponent<LayoutGroup>()) layout->Arrange();
    }
    // Runs after the parent's layout, which may just have resized this element. Arrange places
    // children through Sync, not Refresh, so this does not recurse.
    if (auto* own = GetGameObject().GetComponent<LayoutGroup>()) own->Arrange();
    Sync();
}

void RectTransform::SetAnchorMin(const Vec2& anchor) { SetAnchors(anchor, _anchorMax); }
void RectTransform::SetAnchorMax(const Vec2& anchor) { SetAnchors(_anchorMin, anchor); }

void RectTransform::SetAnchors(const Vec2& min, const Vec2& max) {
    // Takes in any outside move while the old anchors still apply; the second Sync then moves the
    // Transform to suit the new ones.
    Sync();
    _anchorMin = min;
    _anchorMax = max;
    Sync();
}

void RectTransform::SetPivot(const Vec2& pivot) {
    Sync();
    _pivot = pivot;
    Sync();
}

Vec2 RectTransform::AnchoredPosition() {
    Sync();
    return _anchoredPosition;
}

void RectTransform::SetAnchoredPosition(const Vec2& position) {
    Sync();
    _anchoredPosition = position;
    Sync();
}

Vec2 RectTransform::OffsetMin() { return AnchoredPosition() - _sizeDelta * _pivot; }
Vec2 RectTransform::OffsetMax() { return AnchoredPosition() + _sizeDelta * (Vec2(1, 1) - _pivot); }

void RectTransform::SetOffsetMin(const Vec2& offset) {
    // The upper-right corner stays put. With size delta 100, pivot 0.5 and offsets -50 and 50,
    // setting -30 gives delta 80 and anchored position 10, so the maximum is still 50.
    Vec2 change = offset - OffsetMin();
    _sizeDelta -= change;
    SetAnchoredPosition(_anchoredPosition + change * (Vec2(1, 1) - _pivot));
}

void RectTransform::SetOffsetMax(const Vec2& offset) {
    Vec2 change = offset - OffsetMax();
    _sizeDelta += change;
    SetAnchoredPosition(_anchoredPosition + change * _pivot);
}

void RectTransform::PlaceInParent(const Rect& r) {
    // Without this, the closing Sync would take an earlier outside move for the newest position
    // and discard the placement.
    Sync();
    // With the anchors at one point, the size delta equals the size.
    if (_anchorMin != _anchorMax) _anchorMax = _anchorMin;
    _sizeDelta = {r.width, r.height};
    Vec2 pivotPoint = Vec2(r.x, r.y) + _pivot * Vec2(r.width, r.height);
    _anchoredPosition = pivotPoint - AnchorReference();
    Sync();
}

std::array<Vec3, 4> RectTransform::WorldCorners() {
    Refresh();
    Rect r = GetRect();
    glm::mat4 m = GetTransform().LocalToWorldMatrix();
    auto at = [&](float x, float y) { return Vec3(m * glm::vec4(x, y, 0, 1)); };
    return {at(r.xMin(), r.yMin()), at(r.xMin(), r.yMax()), at(r.xMax(), r.yMax()), at(r.xMax(), r.yMin())};
}

Vec2 RectTransform::WorldToLocal(const Vec2& world) {
    Refresh();
    glm::mat4 inverse = glm::inverse(GetTransform().LocalToWorldMatrix());
    Vec3 local(inverse * glm::vec4(world, 0, 1));
    return {local.x, local.y};
}

bool RectTransform::ContainsWorldPoint(const Vec2& world) {
    Rect r = GetRect();
    // An empty rectangle contains nothing, although the edges of others count as inside.
    if (r.width <= 0 || r.height <= 0) return false;
    Vec2 p = WorldToLocal(world);
    return p.x >= r.xMin() && p.x <= r.xMax() && p.y >= r.yMin() && p.y <= r.yMax();
}

Rect RectTransform::BoundsIn(RectTransform& other) {
    other.Refresh();
    glm::mat4 inverse = glm::inverse(other.GetTransform().LocalToWorldMatrix());
    // Starts inverted, so the first corner sets both limits.
    Vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const Vec3& corner : WorldCorners()) {
        Vec3 p(inverse * glm::vec4(corner, 1));
        lo = glm::min(lo, Vec2(p));
        hi = glm::max(hi, Vec2(p));
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}
