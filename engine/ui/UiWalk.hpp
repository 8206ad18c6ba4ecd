#pragma once
// Internal to the UI toolkit: the walk over a UI tree in drawing order that drawing and hit
// testing share.
#include <functional>

#include "engine/core/GameObject.hpp"
#include "engine/math/Math.hpp"

struct UiWalkState {
    float alpha = 1;
    bool raycasts = true;  // every fade group above allows hits
    bool clipped = false;
    Rect clip;  // screen rectangle, when clipped
};

// Screen bounds of an element's rectangle (its world corners' box); false without a rectangle.
bool ScreenBounds(GameObject& element, Rect& out);
bool Overlaps(const Rect& a, const Rect& b);
bool ContainsClosed(const Rect& r, const Vec2& p);

// Visits the active elements below and including `root`, parents before children, earlier
// siblings before later ones, each with the fade and clip state that applies to it.
void WalkUi(GameObject& root, const std::function<void(GameObject&, const UiWalkState&)>& visit);
