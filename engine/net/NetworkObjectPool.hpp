#pragma once
#include <cstdint>

#include "engine/core/Template.hpp"
#include "engine/net/ObjectId.hpp"

namespace net {
class NetworkObject;
class NetworkRunner;

// Which template an instance is asked for.
struct NetworkObjectInfo {
    ObjectId id;
    uint32_t templateId = 0;
    TemplateAsset asset;
};

// Makes and takes back the local instances of spawned objects; the runner calls it whenever the
// session creates or removes one on this peer. An instance is an object whose root carries a
// NetworkObject.
class NetworkObjectPool {
public:
    virtual ~NetworkObjectPool() = default;
    // An active instance of the template, or none.
    virtual NetworkObject* AcquireInstance(NetworkRunner& runner, const NetworkObjectInfo& info) = 0;
    virtual void ReleaseInstance(NetworkRunner& runner, NetworkObject& instance, bool isSceneObject) = 0;
};

// The pool the runner uses when it is given none: a fresh copy each time, destroyed on release.
class InstantiatingPool final : public NetworkObjectPool {
public:
    NetworkObject* AcquireInstance(NetworkRunner& runner, const NetworkObjectInfo& info) override;
    void ReleaseInstance(NetworkRunner& runner, NetworkObject& instance, bool isSceneObject) override;
};
}  // namespace net
