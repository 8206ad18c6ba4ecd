#pragma once

class ComponentRegistry;

// The physics components (box, sphere and capsule colliders, rigid bodies), under their class
// names, for templates.
void RegisterPhysicsComponents(ComponentRegistry& registry);
