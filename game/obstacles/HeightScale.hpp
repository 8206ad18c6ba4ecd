#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/render/MeshRenderer.hpp"

class Transform;

// The supports under a course piece grow with the height the piece stands at: an object's local
// Y scale at height h is its template's Y scale plus h / 10 (X and Z never change). Each keeps
// its template's scale, so any height gives the same scale whatever came before.
struct HeightScaled {
    Ref<GameObject> object;
    float templateScaleY = 1;

    static constexpr float UnitsPerScale = 10;
    float ScaleAt(float height) const { return templateScaleY + height / UnitsPerScale; }
    // Sets the scale for the height at once, or over the duration (the editor's moves).
    void Apply(float height, float duration = 0) const;
};

// A road of a piece: its top's texture repeats along the road's length, and its bottom (the
// pillar under it) follows the height of the piece it belongs to (its parent).
class RoadPart final : public Behaviour {
public:
    // The editor moves the piece to another height.
    void Adjust(float y, float duration);
    const HeightScaled& Bottom() const { return _bottomScale; }

protected:
    void Start() override;

private:
    Ref<MeshRenderer> _top;
    Ref<MeshRenderer> _bottom;
    HeightScaled _bottomScale;
    bool _started = false;

    BOOST_DESCRIBE_CLASS(RoadPart, (), (), (), (_top, _bottom))
};

// Scales other parts of a piece with the height this object stands at.
class HeightModifier final : public Behaviour {
public:
    void Adjust(float y, float duration);
    const std::vector<HeightScaled>& Scaled() const { return _scaled; }

protected:
    void Start() override;

private:
    std::vector<Ref<GameObject>> _transforms;
    std::vector<HeightScaled> _scaled;
    bool _started = false;

    BOOST_DESCRIBE_CLASS(HeightModifier, (), (), (), (_transforms))
};
