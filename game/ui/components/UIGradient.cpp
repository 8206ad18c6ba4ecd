/*
 * Multiplies the vertex colours of a mesh by a gradient, placing each vertex along the direction
 * that is worked out once per mesh.
 */
#include "game/ui/components/UIGradient.hpp"

#include <cmath>

#include "engine/core/GameObject.hpp"

Vec2 UIGradient::Direction(const Rect& rect) const {
    float radians = angle * math::Deg2Rad;
    Vec2 dir(std::cos(radians), std::sin(radians));
    if (!ignoreRatio) {
        dir.x = rect.width != 0 ? dir.x * rect.height / rect.width : 0;
        float length = glm::length(dir);
        dir = length > 0.00001f ? dir / length : Vec2(0, 0);
    }
    return dir;
}

void UIGradient::ModifyMesh(std::vector<UiVertex>& vertices, const Rect& rect) {
    if (!Enabled() || rect.width <= 0 || rect.height <= 0) return;
    Vec2 dir = Direction(rect);
    for (UiVertex& vertex : vertices) {
        float u = (vertex.position.x - rect.xMin()) / rect.width;
        float v = (vertex.position.y - rect.yMin()) / rect.height;
        // dir.y goes with u and dir.x with v, which makes angle 0 vertical: the direction is (1,
        // 0), so t is 0 at the bottom (color2) and 1 at the top (color1). At 45 degrees a corner
        // reaches about 1.21, hence the clamp.
        float t = math::Clamp01(0.5f + (u - 0.5f) * dir.y + (v - 0.5f) * dir.x);
        Color g = color2 + (color1 + color2 * -1.0f) * t;
        const float channels[4] = {g.r, g.g, g.b, g.a};
        for (int i = 0; i < 4; ++i)
            vertex.color[i] = ColorChannelToByte(vertex.color[i] / 255.0f * channels[i]);
    }
}
