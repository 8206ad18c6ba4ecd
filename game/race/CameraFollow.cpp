/*
 * Moves the camera after its target, fits the field of view to the screen and fades what stands
 * between camera and target. LateUpdate follows the point that GoalPosition derives from the
 * offset, while Teleport jumps there at once. FixedUpdate undoes the previous fade and casts a ray
 * for the next one. The faded renderers are kept in _meshRenderers, and ResetRenderers must see
 * each of them to make it opaque again.
 */
#include "game/race/CameraFollow.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtx/quaternion.hpp>

#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshRenderer.hpp"

namespace {
constexpr float CloseToTarget = 1e-5f;

// A goal within reach is returned exactly, so the step never overshoots; from 0 towards 10 with a
// maxDistance of 3 it gives 3.
Vec3 MoveTowards(const Vec3& current, const Vec3& goal, float maxDistance) {
    const Vec3 delta = goal - current;
    const float distance = glm::length(delta);
    if (distance <= maxDistance || distance == 0) return goal;
    return current + delta / distance * maxDistance;
}

// Turns current towards target's direction by at most maxRadians, keeping current's length.
Vec3 RotateTowards(const Vec3& current, const Vec3& target, float maxRadians) {
    const float currentLength = glm::length(current);
    const float targetLength = glm::length(target);
    // A vector of no length has no direction, and dividing by its length would give NaN.
    if (currentLength < 1e-6f || targetLength < 1e-6f) return current;
    const Vec3 from = current / currentLength;
    const Vec3 to = target / targetLength;
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    const float angle = std::acos(std::clamp(glm::dot(from, to), -1.0f, 1.0f));
    if (angle <= maxRadians) return to * currentLength;
    Vec3 axis = glm::cross(from, to);
    if (glm::length(axis) < 1e-6f) {
        // Straight away from the target: any turn will do; turn about the vertical if it can.
        axis = glm::cross(from, Vec3(0, 1, 0));
        // Here from is itself vertical, so its cross product with X can't vanish.
        if (glm::length(axis) < 1e-6f) axis = glm::cross(from, Vec3(1, 0, 0));
    }
    return glm::angleAxis(maxRadians, glm::normalize(axis)) * from * currentLength;
}
}  // namespace

void CameraFollow::Awake() {
    Instance = this;
    _camera = GetGameObject().GetComponent<Camera>();
}

void CameraFollow::Start() { FitFieldOfView(); }

float CameraFollow::FieldOfViewFor(float aspect) {
    // The screen's own shape, up to the portrait shape a wider screen is pillar-boxed to, so the
    // view behind the interface is the portrait one there too.
    const float shown = std::min(aspect, PortraitAspect);
    // The angle is inversely proportional to the aspect: half the width at the same height doubles
    // it. The two factors of 60 cancel out.
    return FieldOfViewNumerator / (shown * 60) * 60;
}

void CameraFollow::FitFieldOfView() {
    Camera* camera = _camera.Get();
    const IScreen& screen = Platform::Screen();
    // Leaves _fittedAspect alone, so a later frame tries again once there is a camera and a screen
    // size.
    if (!camera || screen.Width() <= 0 || screen.Height() <= 0) return;
    const float aspect = static_cast<float>(screen.Width()) / static_cast<float>(screen.Height());
    // LateUpdate comes here every frame; the camera is only written when the aspect has changed.
    if (aspect == _fittedAspect) return;
    _fittedAspect = aspect;
    camera->SetFieldOfView(FieldOfViewFor(aspect));
}

void CameraFollow::SetOffset(const Vec3& offset, bool rotate) {
    _offset = offset;
    _rotate = rotate;
}

void CameraFollow::SetTarget(GameObject* target, bool teleport) {
    _target = target;
    // With a null target FixedUpdate returns before its own reset, so without this call the last
    // faded renderers would stay faded.
    ResetRenderers();
    if (teleport) Teleport();
}

Vec3 CameraFollow::GoalPosition() const {
    const GameObject* target = _target.Get();
    if (!target) return GetTransform().Position();
    const Transform& t = target->GetTransform();
    // The shortest turn from +Z to the target's forward carries the offset round with its heading
    // and leaves out any roll about that forward.
    const Quat facing = glm::rotation(Vec3(0, 0, 1), glm::normalize(t.Forward()));
    return t.Position() + facing * _offset;
}

void CameraFollow::Teleport() {
    const GameObject* target = _target.Get();
    if (!target) return;
    Transform& camera = GetTransform();
    camera.SetPosition(GoalPosition());
    const Vec3 toTarget = target->GetTransform().Position() - camera.Position();
    // Right on the target there is no direction to look along, which gives no rotation.
    const float distance = glm::length(toTarget);
    camera.SetRotation(distance < CloseToTarget ? Quat(1, 0, 0, 0) : math::LookRotation(toTarget / distance));
}

void CameraFollow::LateUpdate() {
    FitFieldOfView();
    const GameObject* target = _target.Get();
    if (!target) return;
    Transform& camera = GetTransform();
    const Vec3 targetPosition = target->GetTransform().Position();
    const float dt = Time::DeltaTime();
    // Quick when far, gentle when near: at most the distance to the target times the frame time.
    const float distance = glm::length(targetPosition - camera.Position());
    // At 10 units away and a frame of 0.02 s, the step is at most 0.2.
    camera.SetPosition(MoveTowards(camera.Position(), GoalPosition(), distance * dt));
    if (!_rotate) return;
    // Aims from the position just set, so the move has to come first.
    const Vec3 forward = RotateTowards(camera.Forward(), targetPosition - camera.Position(), dt * TurnSpeed);
    camera.SetRotation(math::LookRotation(forward));
}

void CameraFollow::FixedUpdate() {
    const GameObject* target = _target.Get();
    if (!target) return;
    // Comes before the distance test, so old fades are also undone when the target is too near for
    // a new ray.
    ResetRenderers();
    const Vec3 from = GetTransform().Position();
    const Vec3 toTarget = target->GetTransform().Position() - from;
    const float length = glm::length(toTarget);
    if (length <= SeeThroughMargin) return;
    // The ray stops SeeThroughMargin short of the target's position, so whatever lies beyond that
    // point isn't faded.
    const int count = Physics::Raycast(target->GetScene(), from, toTarget / length, _hits,
                                       length - SeeThroughMargin, SeeThroughLayerMask, QueryTriggers::Ignore);
    for (int i = 0; i < count; ++i) {
        const Collider* collider = _hits[static_cast<size_t>(i)].collider;
        MeshRenderer* renderer = collider ? collider->GetGameObject().GetComponent<MeshRenderer>() : nullptr;
        if (!renderer) continue;
        renderer->GetMaterial().color.a = SeeThroughAlpha;
        // An object with several colliders in the way can be listed twice, which changes nothing,
        // since both the fade and the reset write a fixed alpha.
        _meshRenderers.push_back(renderer);
    }
}

// A renderer that no longer exists gives null and is skipped; clearing the list makes a second
// call do nothing.
void CameraFollow::ResetRenderers() {
    for (const Ref<MeshRenderer>& renderer : _meshRenderers)
        if (MeshRenderer* r = renderer.Get()) r->GetMaterial().color.a = 1;
    _meshRenderers.clear();
}
