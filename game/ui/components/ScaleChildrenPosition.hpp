#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"

class Image;

// Keeps children placed on a picture at the same spots of the picture when the image is drawn
// at another size: their positions were laid out for the sprite's pixel size and are scaled by
// the image's current size.
class ScaleChildrenPosition final : public Behaviour {
public:
    // Rescales the children now if the image's size changed since the last time.
    void Refresh();

protected:
    void Awake() override;
    void Update() override { Refresh(); }

private:
    Ref<Image> _image;
    float _width = 0;
    float _height = 0;
    std::vector<Ref<GameObject>> _children;
    std::vector<Vec2> _unscaledPositions;

    BOOST_DESCRIBE_CLASS(ScaleChildrenPosition, (), (), (), (_children, _unscaledPositions))
};
