/*
 * Ties each component type to the string that names it; renaming a class leaves its string, and so
 * its registered name, unchanged.
 */
#include "engine/physics/PhysicsComponents.hpp"

#include "engine/core/Authoring.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/physics/RigidBody.hpp"

void RegisterPhysicsComponents(ComponentRegistry& registry) {
    registry.Add<BoxCollider>("BoxCollider");
    registry.Add<SphereCollider>("SphereCollider");
    registry.Add<CapsuleCollider>("CapsuleCollider");
    registry.Add<RigidBody>("RigidBody");
}
