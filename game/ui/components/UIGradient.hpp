#pragma once
#include <boost/describe/class.hpp>

#include "engine/math/Math.hpp"
#include "engine/ui/Graphic.hpp"

// Tints a graphic with a linear gradient from color2 to color1 across its rectangle, along the
// direction `angle` (degrees; 0 runs bottom to top, 90 left to right). Unless ignoreRatio, the
// direction is corrected for the rectangle's aspect so that the angle looks right on screen.
class UIGradient final : public MeshModifier {
public:
    void ModifyMesh(std::vector<UiVertex>& vertices, const Rect& rect) override;
    // The direction the gradient runs along for a rectangle of this size.
    Vec2 Direction(const Rect& rect) const;

    Color color1 = Color::White();
    Color color2 = Color::White();
    float angle = 0;
    bool ignoreRatio = true;

private:
    BOOST_DESCRIBE_CLASS(UIGradient, (), (color1, color2, angle, ignoreRatio), (), ())
};
