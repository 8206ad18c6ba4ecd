#pragma once
#include <array>
#include <boost/describe/class.hpp>
#include <cstdint>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/physics/Physics.hpp"

class Camera;
class MeshRenderer;

// The client's one camera rig, on the root scene's camera: it trails a target at an offset in the
// target's facing, turns towards it, and makes the scenery between itself and the target
// see-through. The local runner, the editor scene and the race scene's set-up drive it.
class CameraFollow final : public Behaviour {
public:
    // The camera rig; set when it is created.
    static inline Ref<CameraFollow> Instance;

    static constexpr float FieldOfViewNumerator = 35.947266f;
    static constexpr float SeeThroughMargin = 0.5f;
    static constexpr uint32_t SeeThroughLayerMask = 256;  // layer 8
    static constexpr float SeeThroughAlpha = 0.2f;
    static constexpr float TurnSpeed = 1;  // radians per second
    // The shape the interface shows: a wider screen is pillar-boxed to it.
    static constexpr float PortraitAspect = 9.0f / 16.0f;

    void SetOffset(const Vec3& offset, bool rotate);
    // Follows the target (none: nothing), giving back every renderer it made see-through; with
    // teleport it jumps there at once.
    void SetTarget(GameObject* target, bool teleport);
    // Puts the camera at its goal and turns it to the target.
    void Teleport();
    // Makes the renderers it made see-through opaque again (alpha 1) and forgets them.
    void ResetRenderers();

    GameObject* Target() const { return _target.Get(); }
    const Vec3& Offset() const { return _offset; }
    bool Rotates() const { return _rotate; }
    // Where the camera is headed: the target's position plus the offset turned the way the target
    // faces (the shortest turn from +z to its forward direction).
    Vec3 GoalPosition() const;
    const std::vector<Ref<MeshRenderer>>& SeeThroughRenderers() const { return _meshRenderers; }
    // The vertical field of view for a screen of this width / height.
    static float FieldOfViewFor(float aspect);

protected:
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void LateUpdate() override;

private:
    void FitFieldOfView();

    Ref<Camera> _camera;
    Ref<GameObject> _target;
    Vec3 _offset{0, 0, 0};
    bool _rotate = false;
    std::array<RaycastHit, 3> _hits{};
    std::vector<Ref<MeshRenderer>> _meshRenderers;
    float _fittedAspect = 0;

    BOOST_DESCRIBE_CLASS(CameraFollow, (), (), (), (_offset, _rotate))
};
