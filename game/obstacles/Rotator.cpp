/*
 * Right-multiplies the local rotation each frame, so the turn follows the object's own axes.
 */
#include "game/obstacles/Rotator.hpp"

#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"

void Rotator::Update() {
    Transform& transform = GetTransform();
    transform.SetLocalRotation(transform.LocalRotation() * math::Euler(speed * Time::DeltaTime()));
}
