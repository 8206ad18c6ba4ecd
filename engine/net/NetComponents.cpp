/*
 * Binds each name string to its component type in the caller's registry, so changing a string
 * breaks templates that use that name.
 */
#include "engine/net/NetComponents.hpp"

#include "engine/core/Authoring.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/net/NetworkTransform.hpp"

namespace net {

void RegisterNetComponents(ComponentRegistry& registry) {
    registry.Add<NetworkRunner>("NetworkRunner");
    registry.Add<NetworkObject>("NetworkObject");
    registry.Add<NetworkTransform>("NetworkTransform");
}

}  // namespace net
