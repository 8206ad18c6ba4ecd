/*
 * Measures the active children, resizes the container or the children where asked, then places
 * them in order through PlaceInParent. One pass serves both directions: main is the axis along the
 * line and cross the other, with 0 for x and 1 for y. A container that fits its content must get
 * its new size before its rectangle is read, because every later position derives from that
 * rectangle.
 */
#include "engine/ui/LayoutGroup.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/ui/RectTransform.hpp"

void LayoutGroup::Arrange() {
    RectTransform* self = GetGameObject().GetComponent<RectTransform>();
    if (!self) return;
    std::vector<RectTransform*> children;
    for (size_t i = 0; i < GetGameObject().ChildCount(); ++i) {
        GameObject* child = GetGameObject().Child(i);
        if (!child->ActiveSelf() || child->IsDestroying()) continue;
        if (auto* rt = child->GetComponent<RectTransform>()) children.push_back(rt);
    }
    const int main = _axis;
    const int cross = 1 - _axis;
    const bool vertical = main == 1;
    const float padMain = vertical ? _padding.top + _padding.bottom : _padding.left + _padding.right;
    const float padCross = vertical ? _padding.left + _padding.right : _padding.top + _padding.bottom;
    // A fitted container takes its length from the children, so they cannot also share that length
    // out.
    const bool expandMain = !_fitContent && (vertical ? _expandChildHeight : _expandChildWidth);
    const bool expandCross = vertical ? _expandChildWidth : _expandChildHeight;
    const float gaps = children.empty() ? 0 : _spacing * float(children.size() - 1);

    std::vector<Vec2> sizes;
    float total = gaps;
    for (RectTransform* child : children) {
        Vec2 s = child->Size();
        sizes.push_back(s);
        total += s[main];
    }
    if (_fitContent) {
        Vec2 own = self->Size();
        Vec2 delta = self->SizeDelta();
        // Size is the anchors' span plus the size delta, so only the difference is added: 300 long
        // but needing 120 lowers the delta by 180.
        delta[main] += total + padMain - own[main];
        self->SetSizeDelta(delta);
    }
    Rect r = self->GetRect();
    Vec2 inner(r.width - (vertical ? padCross : padMain), r.height - (vertical ? padMain : padCross));
    if (expandMain && !children.empty()) {
        float share = (inner[main] - gaps) / float(children.size());
        total = gaps;
        for (Vec2& s : sizes) {
            s[main] = share > 0 ? share : 0;
            total += s[main];
        }
    }
    if (expandCross)
        for (Vec2& s : sizes) s[cross] = inner[cross] > 0 ? inner[cross] : 0;

    // The enum runs row by row: MiddleRight is 5, so row 1 and column 2.
    const int row = int(_childAlignment) / 3;     // 0 upper, 1 middle, 2 lower
    const int column = int(_childAlignment) % 3;  // 0 left, 1 centre, 2 right
    const float free = inner[main] - total;
    // Overflowing children start at the leading edge; 60 spare units, centred, give a lead of 30.
    const float lead = free <= 0 ? 0 : free * 0.5f * float(vertical ? row : column);
    float cursor = vertical ? r.yMax() - _padding.top - lead : r.xMin() + _padding.left + lead;
    for (size_t i = 0; i < children.size(); ++i) {
        const Vec2& s = sizes[i];
        Rect place{0, 0, s.x, s.y};
        if (vertical) {
            // Y grows upwards, so the cursor starts at the top and moves down.
            place.y = cursor - s.y;
            cursor = place.y - _spacing;
            float room = inner.x - s.x;
            place.x = r.xMin() + _padding.left + room * 0.5f * float(column);
        } else {
            place.x = cursor;
            cursor += s.x + _spacing;
            float room = inner.y - s.y;
            place.y = r.yMax() - _padding.top - s.y - room * 0.5f * float(row);
        }
        children[i]->PlaceInParent(place);
    }
}
