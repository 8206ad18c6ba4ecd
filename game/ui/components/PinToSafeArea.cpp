#include "game/ui/components/PinToSafeArea.hpp"

#include "engine/core/Authoring.hpp"
#include "engine/core/Platform.hpp"
#include "engine/ui/RectTransform.hpp"

RACER_COMPONENT(PinToSafeArea);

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
    Vec2 reference = parentRectTransform->Size();
    float sx = reference.x / width, sy = reference.y / height;
    rectTransform->SetOffsetMin({safe.xMin() * sx, safe.yMin() * sy});
    rectTransform->SetOffsetMax({-(width - safe.xMax()) * sx, -(height - safe.yMax()) * sy});
    lastSafeArea = safe;
}
