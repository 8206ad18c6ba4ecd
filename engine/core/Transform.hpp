#pragma once
#include <cstdint>
#include <glm/mat4x4.hpp>

#include "engine/math/Math.hpp"

class GameObject;

// Position, rotation and scale of an object relative to its parent. World values are derived
// from the chain of parents and kept until any transform anywhere changes or any object changes
// its parent (one counter for the whole world, so a cached value is never stale): between
// changes, as when the physics step reads every collider's place, each is computed once.
class Transform {
public:
    // Only a reference is kept, so the owner must outlive its transform.
    explicit Transform(GameObject& owner) : _owner(owner) {}

    GameObject& GetGameObject() const { return _owner; }
    Transform* Parent() const;

    const Vec3& LocalPosition() const { return _localPosition; }
    void SetLocalPosition(const Vec3& p) {
        _localPosition = p;
        Changed();
    }
    const Quat& LocalRotation() const { return _localRotation; }
    void SetLocalRotation(const Quat& r) {
        _localRotation = r;
        Changed();
    }
    Vec3 LocalEulerAngles() const { return math::EulerAngles(_localRotation); }
    void SetLocalEulerAngles(const Vec3& degrees) { SetLocalRotation(math::Euler(degrees)); }
    const Vec3& LocalScale() const { return _localScale; }
    void SetLocalScale(const Vec3& s) {
        _localScale = s;
        Changed();
    }

    Vec3 Position() const;
    void SetPosition(const Vec3& world);
    Quat Rotation() const;
    void SetRotation(const Quat& world);
    Vec3 EulerAngles() const { return math::EulerAngles(Rotation()); }
    void SetEulerAngles(const Vec3& degrees) { SetRotation(math::Euler(degrees)); }
    Vec3 LossyScale() const;

    Vec3 Forward() const { return Rotation() * Vec3(0, 0, 1); }
    Vec3 Right() const { return Rotation() * Vec3(1, 0, 0); }
    Vec3 Up() const { return Rotation() * Vec3(0, 1, 0); }

    glm::mat4 LocalMatrix() const;
    glm::mat4 LocalToWorldMatrix() const;
    Vec3 TransformPoint(const Vec3& local) const;
    Vec3 InverseTransformPoint(const Vec3& world) const;
    // Unlike TransformPoint, neither position nor scale affects the result.
    Vec3 TransformDirection(const Vec3& local) const { return Rotation() * local; }
    void LookAt(const Vec3& worldTarget, const Vec3& up = Vec3(0, 1, 0));
    void Translate(const Vec3& worldOffset) { SetPosition(Position() + worldOffset); }

    // Every cached world value goes stale: a transform changed, or an object its parent.
    static void Changed() { ++_epoch; }

private:
    GameObject& _owner;
    Vec3 _localPosition{0, 0, 0};
    // The w part comes first, so this is the identity rotation.
    Quat _localRotation{1, 0, 0, 0};
    Vec3 _localScale{1, 1, 1};

    inline static uint64_t _epoch = 1;
    mutable uint64_t _matrixEpoch = 0, _rotationEpoch = 0;
    mutable glm::mat4 _world{1.0f};
    mutable Quat _worldRotation{1, 0, 0, 0};
};
