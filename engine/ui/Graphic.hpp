#pragma once
#include <array>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

class RectTransform;

// One corner of a UI mesh: a position in the element's own space (relative to its pivot), a
// texture coordinate and a colour of four bytes.
struct UiVertex {
    Vec2 position{0, 0};
    Vec2 uv{0, 0};
    std::array<uint8_t, 4> color{255, 255, 255, 255};
};

// A colour channel 0..1 as a byte: clamped, times 255, rounded to the nearest (halves to even).
uint8_t ColorChannelToByte(float channel);
std::array<uint8_t, 4> ColorToBytes(const Color& color);

// A component that changes a graphic's vertices after the graphic built them (a gradient, say).
// The renderer runs every enabled modifier of the graphic's element, in component order, on
// each mesh it draws for the graphic.
class MeshModifier : public Behaviour {
public:
    // `rect` is the graphic's rectangle in the same space as the vertices.
    virtual void ModifyMesh(std::vector<UiVertex>& vertices, const Rect& rect) = 0;
};

// Something drawn in a UI element's rectangle: an image, a raw image or a label. It has a
// colour and can be the target of pointer hits.
class Graphic : public Component {
public:
    const Color& GetColor() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    float Alpha() const { return _color.a; }
    void SetAlpha(float alpha) { _color.a = alpha; }
    // Whether the pointer can hit this graphic (and the button it belongs to).
    bool RaycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool target) { _raycastTarget = target; }

    RectTransform* GetRectTransform() const;
    // Runs the element's enabled mesh modifiers over vertices built for this graphic.
    void ApplyModifiers(std::vector<UiVertex>& vertices, const Rect& rect) const;

protected:
    Color _color = Color::White();
    bool _raycastTarget = true;

    BOOST_DESCRIBE_CLASS(Graphic, (), (), (_color, _raycastTarget), ())
};
