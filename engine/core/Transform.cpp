/*
 * Derives world values by walking up the parent chain, and turns world values back into local ones
 * before storing them. The matrix and the rotation are cached separately, each with its own epoch
 * to compare with the shared counter. Setters therefore end in Changed().
 */
#include "engine/core/Transform.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/GameObject.hpp"

Transform* Transform::Parent() const {
    GameObject* p = _owner.Parent();
    return p ? &p->GetTransform() : nullptr;
}

glm::mat4 Transform::LocalMatrix() const {
    // Scale applies first, then rotation, then translation: with scale 2 and position (1,0,0), the
    // local point (1,0,0) lands at (3,0,0).
    glm::mat4 m = glm::translate(glm::mat4(1.0f), _localPosition);
    m *= glm::mat4_cast(_localRotation);
    return glm::scale(m, _localScale);
}

glm::mat4 Transform::LocalToWorldMatrix() const {
    if (_matrixEpoch == _epoch) return _world;
    const Transform* p = Parent();
    _world = p ? p->LocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
    _matrixEpoch = _epoch;
    return _world;
}

Vec3 Transform::Position() const {
    const Transform* p = Parent();
    return p ? p->TransformPoint(_localPosition) : _localPosition;
}

void Transform::SetPosition(const Vec3& world) {
    const Transform* p = Parent();
    _localPosition = p ? p->InverseTransformPoint(world) : world;
    Changed();
}

Quat Transform::Rotation() const {
    if (_rotationEpoch == _epoch) return _worldRotation;
    const Transform* p = Parent();
    _worldRotation = p ? p->Rotation() * _localRotation : _localRotation;
    _rotationEpoch = _epoch;
    return _worldRotation;
}

void Transform::SetRotation(const Quat& world) {
    const Transform* p = Parent();
    // World rotation is parent * local, so the parent's inverse must multiply from the left.
    _localRotation = p ? glm::inverse(p->Rotation()) * world : world;
    Changed();
}

Vec3 Transform::LossyScale() const {
    const Transform* p = Parent();
    // Multiplies per axis without regard to rotation, and is recomputed on each call.
    return p ? p->LossyScale() * _localScale : _localScale;
}

Vec3 Transform::TransformPoint(const Vec3& local) const {
    return Vec3(LocalToWorldMatrix() * glm::vec4(local, 1.0f));
}

Vec3 Transform::InverseTransformPoint(const Vec3& world) const {
    // Needs a non-zero scale on every axis up the chain, or the matrix has no inverse; SetPosition
    // under a parent relies on this too.
    return Vec3(glm::inverse(LocalToWorldMatrix()) * glm::vec4(world, 1.0f));
}

void Transform::LookAt(const Vec3& worldTarget, const Vec3& up) {
    SetRotation(math::LookRotation(worldTarget - Position(), up));
}
