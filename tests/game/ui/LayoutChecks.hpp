#pragma once
// Where laid-out interface elements land on the screen, for the layout tests of the forms.
#include "engine/core/GameObject.hpp"
#include "engine/math/Math.hpp"
#include "engine/ui/RectTransform.hpp"

// The screen rectangle around the element's four corners.
inline Rect ScreenBounds(GameObject& element) {
    auto corners = element.GetComponent<RectTransform>()->WorldCorners();
    Vec2 lo(corners[0]), hi(corners[0]);
    for (const Vec3& c : corners) {
        lo = glm::min(lo, Vec2(c));
        hi = glm::max(hi, Vec2(c));
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}
// Inside, allowing half a pixel of rounding.
inline bool Inside(const Rect& inner, const Rect& outer) {
    const float slack = 0.5f;
    return inner.xMin() >= outer.xMin() - slack && inner.yMin() >= outer.yMin() - slack &&
           inner.xMax() <= outer.xMax() + slack && inner.yMax() <= outer.yMax() + slack;
}
inline bool Overlap(const Rect& a, const Rect& b) {
    return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
}
