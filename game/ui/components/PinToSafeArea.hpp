#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"

class RectTransform;

// Insets an element stretched over its parent to the device's safe area (the screen without
// cut-outs and rounded corners), in the element's own units, whenever the safe area changes.
class PinToSafeArea final : public Behaviour {
public:
    // Applies the safe area now when it differs from the one last applied.
    void Refresh();
    const Rect& LastSafeArea() const { return lastSafeArea; }

protected:
    void Start() override;
    void Update() override { Refresh(); }

private:
    void Apply(const Rect& safe);

    Rect lastSafeArea;
    Ref<RectTransform> rectTransform;
    // The rectangle whose units the insets are in: the parent's, which keeps its size while
    // this element is inset (the element's own would shrink with every application).
    Ref<RectTransform> parentRectTransform;
};
