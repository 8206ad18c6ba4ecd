#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

struct PhysicsBody;

// Makes the first collider of its object a body the simulation moves: each fixed step its pose
// is written back to the object's transform. A kinematic body is not simulated; it follows its
// transform like a plain collider and pushes dynamic bodies. Moving the object of a dynamic
// body by hand places the body there at the next step.
class RigidBody final : public Behaviour {
public:
    ~RigidBody() override;

    float Mass() const { return _mass; }
    void SetMass(float mass);
    bool IsKinematic() const { return _isKinematic; }
    void SetKinematic(bool kinematic);
    bool UseGravity() const { return _useGravity; }
    void SetUseGravity(bool useGravity);
    // World units per second, as of the last step (or as set since).
    Vec3 Velocity() const { return _velocity; }
    void SetVelocity(const Vec3& velocity);
    // Radians per second about each world axis.
    Vec3 AngularVelocity() const { return _angularVelocity; }
    void SetAngularVelocity(const Vec3& velocity);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend class Collider;
    // Marks the colliders of its object for rebuilding at the next step.
    void Rebuild();

    PhysicsBody* _body = nullptr;
    float _mass = 1;
    bool _isKinematic = false;
    bool _useGravity = true;
    Vec3 _velocity{0, 0, 0};
    Vec3 _angularVelocity{0, 0, 0};

    BOOST_DESCRIBE_CLASS(RigidBody, (), (), (), (_mass, _isKinematic, _useGravity, _velocity))
};
