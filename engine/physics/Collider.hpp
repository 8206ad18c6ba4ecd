#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// The physics world's record of one collider; it lives in the physics sources.
struct PhysicsBody;

// The axis a capsule's height runs along, in its object's space.
enum class CapsuleDirection { X, Y, Z };
BOOST_DESCRIBE_ENUM(CapsuleDirection, X, Y, Z)

// What a collider's shape is, in its object's space before the object's scale.
struct ColliderShape {
    enum class Kind { Box, Sphere, Capsule };
    Kind kind = Kind::Box;
    Vec3 size{1, 1, 1};  // a box's full edge lengths
    float radius = 0.5f;
    float height = 2;  // a capsule's full height, its two caps included
    CapsuleDirection direction = CapsuleDirection::Y;
    bool operator==(const ColliderShape&) const = default;
};

// A shape in its scene's physics world that follows its object's transform (position, rotation
// and scale) each fixed step. It is on its object's layer; a trigger is seen by the queries that
// ask for triggers and pushes nothing. An enabled collider on an active object is in the world.
class Collider : public Behaviour {
public:
    ~Collider() override;

    bool IsTrigger() const { return _isTrigger; }
    void SetTrigger(bool trigger);
    // The shape's centre, in its object's space.
    const Vec3& Center() const { return _center; }
    void SetCenter(const Vec3& center);
    // The object's layer, 0 to 31.
    int Layer() const;
    virtual ColliderShape Shape() const = 0;
    // Puts the collider where its object is now rather than at the next fixed step, so queries
    // made before that step (in the same tick) meet what was just moved.
    void SyncTransform();

protected:
    void OnEnable() override;
    void OnDisable() override;
    // The shape's fields changed: the world rebuilds it at its next step.
    void ShapeChanged();

private:
    friend class PhysicsWorld;
    friend class RigidBody;
    PhysicsBody* _body = nullptr;
    bool _isTrigger = false;
    Vec3 _center{0, 0, 0};

    BOOST_DESCRIBE_CLASS(Collider, (), (), (), (_isTrigger, _center))
};

class BoxCollider final : public Collider {
public:
    const Vec3& Size() const { return _size; }
    void SetSize(const Vec3& size) {
        _size = size;
        ShapeChanged();
    }
    ColliderShape Shape() const override { return {ColliderShape::Kind::Box, _size}; }

private:
    Vec3 _size{1, 1, 1};

    BOOST_DESCRIBE_CLASS(BoxCollider, (Collider), (), (), (_size))
};

// Scaled by the largest of its object's three scales.
class SphereCollider final : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float radius) {
        _radius = radius;
        ShapeChanged();
    }
    ColliderShape Shape() const override { return {ColliderShape::Kind::Sphere, {}, _radius}; }

private:
    float _radius = 0.5f;

    BOOST_DESCRIBE_CLASS(SphereCollider, (Collider), (), (), (_radius))
};

// The height is scaled along its direction, the radius by the larger of the two other scales.
class CapsuleCollider final : public Collider {
public:
    float Radius() const { return _radius; }
    void SetRadius(float radius) {
        _radius = radius;
        ShapeChanged();
    }
    float Height() const { return _height; }
    void SetHeight(float height) {
        _height = height;
        ShapeChanged();
    }
    CapsuleDirection Direction() const { return _direction; }
    void SetDirection(CapsuleDirection direction) {
        _direction = direction;
        ShapeChanged();
    }
    ColliderShape Shape() const override {
        return {ColliderShape::Kind::Capsule, {}, _radius, _height, _direction};
    }

private:
    float _radius = 0.5f;
    float _height = 2;
    CapsuleDirection _direction = CapsuleDirection::Y;

    BOOST_DESCRIBE_CLASS(CapsuleCollider, (Collider), (), (), (_radius, _height, _direction))
};
