#pragma once

class ComponentRegistry;

namespace net {
// The runner, the networked object and the networked transform, under their class names, for
// templates.
void RegisterNetComponents(ComponentRegistry& registry);
}  // namespace net
