/*
 * Carries a pose between an object's Transform and its networked state. CaptureState writes the
 * Transform into Body, ApplyState puts Body back, and Render moves only the separate visual child.
 */
#include "engine/net/NetworkTransform.hpp"

#include "engine/core/Transform.hpp"

namespace net {

void NetworkTransform::Awake() { _pose = InterpolatorOf(*this, &TransformState::Body); }

void NetworkTransform::Teleport(const Vec3& position, float yawDegrees) {
    if (!HasStateAuthority()) return;
    Transform& transform = GetTransform();
    transform.SetPosition(position);
    transform.SetRotation(math::AngleAxis(yawDegrees, Vec3(0, 1, 0)));
    // CaptureState would store the new pose too, but without raising the teleport count it would
    // pass for an ordinary move.
    State().Body.Teleport(position, yawDegrees);
}

GameObject* NetworkTransform::InterpolationTarget() const {
    GameObject* target = _interpolationTarget.Get();
    return target ? target : &GetGameObject();
}

void NetworkTransform::CaptureState() {
    const Transform& transform = GetTransform();
    State().Body.SetPosition(transform.Position());
    State().Body.SetRotation(transform.Rotation());
}

void NetworkTransform::ApplyState() {
    Transform& transform = GetTransform();
    transform.SetPosition(State().Body.Position());
    transform.SetRotation(State().Body.Rotation());
}

void NetworkTransform::Render() {
    GameObject* target = _interpolationTarget.Get();
    // Without a child nothing moves: the interpolated pose would overwrite the object's tick-exact
    // one.
    if (!target) return;
    PoseValue pose = Lerp(_pose.Get());
    target->GetTransform().SetPosition(pose.position);
    target->GetTransform().SetRotation(pose.Rotation());
}

}  // namespace net
