/*
 * Converts colours to vertex bytes and passes a graphic's built vertices through the mesh
 * modifiers on its element.
 */
#include "engine/ui/Graphic.hpp"

#include <cmath>

#include "engine/core/GameObject.hpp"
#include "engine/ui/RectTransform.hpp"

uint8_t ColorChannelToByte(float channel) {
    // Clamping first keeps the cast in range; 0.5 becomes 127.5 and rounds to 128.
    float c = channel < 0 ? 0 : (channel > 1 ? 1 : channel);
    // nearbyint rounds halves to the even neighbour under the default rounding mode.
    return static_cast<uint8_t>(std::nearbyint(c * 255.0f));
}

std::array<uint8_t, 4> ColorToBytes(const Color& c) {
    return {ColorChannelToByte(c.r), ColorChannelToByte(c.g), ColorChannelToByte(c.b),
            ColorChannelToByte(c.a)};
}

RectTransform* Graphic::GetRectTransform() const { return GetGameObject().GetComponent<RectTransform>(); }

void Graphic::ApplyModifiers(std::vector<UiVertex>& vertices, const Rect& rect) const {
    // The modifiers share one vector, so each sees the changes of those before it.
    for (MeshModifier* modifier : GetGameObject().GetComponents<MeshModifier>())
        if (modifier->Enabled()) modifier->ModifyMesh(vertices, rect);
}
