#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/GameObject.hpp"
#include "engine/core/Ref.hpp"
#include "engine/net/Interpolator.hpp"
#include "engine/net/NetworkBehaviour.hpp"

namespace net {
// The networked pose of an object: a box large enough for any course, to the centimetre, and a
// yaw to half a degree.
struct TransformState {
    Pose Body{{-500, -100, -500}, {500, 400, 1500}, 0.01f, 0.5f};
};
BOOST_DESCRIBE_STRUCT(TransformState, (), (Body))

// Replicates its object's position and yaw. The object itself holds the tick-exact pose (its
// state authority moves it in the tick step; elsewhere the newest received pose is put on it),
// and each frame the interpolated pose moves the visual child, `interpolationTarget`, so what
// is drawn glides between ticks while colliders and logic keep to them.
class NetworkTransform : public NetworkBehaviourOf<TransformState> {
public:
    // State authority only: moves there at once, and every view jumps instead of sliding.
    void Teleport(const Vec3& position, float yawDegrees);
    // What is drawn: the interpolation target, or the object itself when it has none.
    GameObject* InterpolationTarget() const;

protected:
    void Awake() override;
    void CaptureState() override;
    void ApplyState() override;
    void Render() override;

private:
    Ref<GameObject> _interpolationTarget;
    Interpolator<TransformState, Pose> _pose;

    BOOST_DESCRIBE_CLASS(NetworkTransform, (), (), (), (_interpolationTarget))
};
}  // namespace net
