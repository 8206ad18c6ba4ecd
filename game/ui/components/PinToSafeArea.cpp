#include "game/ui/components/PinToSafeArea.hpp"

#include <algorithm>

#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/RectTransform.hpp"

void PinToSafeArea::Start() {
    rectTransform = GetGameObject().GetComponent<RectTransform>();
    RectTransform* parent = rectTransform ? rectTransform->ParentRect() : nullptr;
    parentRectTransform = parent ? parent : rectTransform.Get();
}

void PinToSafeArea::Refresh() {
    if (!rectTransform) Start();
    if (!rectTransform) return;
    Rect safe = Platform::Screen().SafeArea();
    if (safe != lastSafeArea) Apply(safe);
}

void PinToSafeArea::Apply(const Rect& safe) {
    IScreen& screen = Platform::Screen();
    float width = float(screen.Width()), height = float(screen.Height());
    if (width <= 0 || height <= 0) return;
    // The canvas may not have seen this frame's screen yet.
    if (Canvas* canvas = Canvas::Of(GetGameObject())) canvas->UpdateScale();
    // The reference rectangle on the screen: the whole screen, except on a pillar-boxed canvas,
    // where the screen's edges lie outside it and only what reaches into it is an inset.
    auto corners = parentRectTransform->WorldCorners();
    Rect onScreen{corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
    if (onScreen.width <= 0 || onScreen.height <= 0) onScreen = {0, 0, width, height};
    Vec2 reference = parentRectTransform->Size();
    float sx = reference.x / onScreen.width, sy = reference.y / onScreen.height;
    float left = std::max(0.0f, safe.xMin() - onScreen.xMin()),
          bottom = std::max(0.0f, safe.yMin() - onScreen.yMin());
    float right = std::max(0.0f, onScreen.xMax() - safe.xMax()),
          top = std::max(0.0f, onScreen.yMax() - safe.yMax());
    rectTransform->SetOffsetMin({left * sx, bottom * sy});
    rectTransform->SetOffsetMax({-right * sx, -top * sy});
    lastSafeArea = safe;
}
