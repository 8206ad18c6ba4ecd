/*
 * Walks a UI tree depth first and gives each visited element the opacity, hit permission and clip
 * that its ancestors and its own fade groups produce. The state is passed by value, so what one
 * child adds reaches its descendants but not its siblings. The rectangle helpers serve the clip
 * computation and the callers' own tests.
 */
#include "engine/ui/UiWalk.hpp"

#include <algorithm>

#include "engine/ui/Canvas.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/RectTransform.hpp"

bool ScreenBounds(GameObject& element, Rect& out) {
    RectTransform* rt = element.GetComponent<RectTransform>();
    if (!rt) return false;
    auto corners = rt->WorldCorners();
    Vec2 lo(corners[0]), hi(corners[0]);
    for (const Vec3& c : corners) {
        lo = glm::min(lo, Vec2(c));
        hi = glm::max(hi, Vec2(c));
    }
    out = {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    return true;
}

bool Overlaps(const Rect& a, const Rect& b) {
    // Strict comparisons: rectangles that merely share an edge do not overlap.
    return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
}

bool ContainsClosed(const Rect& r, const Vec2& p) {
    return p.x >= r.xMin() && p.x <= r.xMax() && p.y >= r.yMin() && p.y <= r.yMax();
}

namespace {
Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    // Clamping keeps the size from going negative: spans 0..10 and 20..30 give a start of 20 and a
    // width of 0, not -10.
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

void Walk(GameObject& node, UiWalkState state,
          const std::function<void(GameObject&, const UiWalkState&)>& visit) {
    if (!node.ActiveSelf() || node.IsDestroying()) return;
    for (FadeGroup* group : node.GetComponents<FadeGroup>()) {
        // Ignoring the parents drops only their fade and hit state; the clip stays. With a parent
        // at 0.5 and a group at 0.4, alpha is 0.2 normally and 0.4 here.
        if (group->IgnoreParentGroups()) {
            state.alpha = 1;
            state.raycasts = true;
        }
        state.alpha *= group->Alpha();
        state.raycasts = state.raycasts && group->Interactable() && group->BlocksRaycasts();
    }
    visit(node, state);
    // The mask is applied after the visit, so it clips the children and not its own element.
    if (node.GetComponent<RectMask>()) {
        Rect bounds;
        if (ScreenBounds(node, bounds)) {
            state.clip = state.clipped ? Intersect(state.clip, bounds) : bounds;
            state.clipped = true;
        }
    }
    for (size_t i = 0; i < node.ChildCount(); ++i) Walk(*node.Child(i), state, visit);
}
}  // namespace

void WalkUi(GameObject& root, const std::function<void(GameObject&, const UiWalkState&)>& visit) {
    if (!root.ActiveInHierarchy()) return;
    // Groups above the root still count.
    UiWalkState state;
    if (GameObject* parent = root.Parent()) {
        state.alpha = FadeGroup::EffectiveAlpha(*parent);
        state.raycasts = FadeGroup::AllowsRaycasts(*parent);
    }
    Walk(root, state, visit);
}
