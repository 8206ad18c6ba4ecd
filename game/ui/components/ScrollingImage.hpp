#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"

class RawImage;

// Scrolls a raw image's texture sideways, `speed` texture widths per second, wrapping its x
// offset from below minX back to 1: a moving pattern behind a screen.
class ScrollingImage final : public Behaviour {
public:
    const Rect& CurrentRect() const { return rect; }

protected:
    void Awake() override;
    void Update() override;

private:
    Ref<RawImage> image;
    Rect rect;
    float minX = 0;
    float speed = 1.5f;

    BOOST_DESCRIBE_CLASS(ScrollingImage, (), (), (), (minX, speed))
};
