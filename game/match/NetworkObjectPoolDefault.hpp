#pragma once
#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Template.hpp"
#include "engine/net/NetworkObjectPool.hpp"

// On the race session's object: keeps despawned instances, inactive, and hands them out again
// for the next spawn of the same template; scene objects are destroyed, never kept.
class NetworkObjectPoolDefault final : public Behaviour, public net::NetworkObjectPool {
public:
    net::NetworkObject* AcquireInstance(net::NetworkRunner& runner,
                                        const net::NetworkObjectInfo& info) override;
    void ReleaseInstance(net::NetworkRunner& runner, net::NetworkObject& instance,
                         bool isSceneObject) override;

    // The templates whose instances are pooled; empty pools every template.
    std::vector<TemplateAsset> poolableObjects;

    // Inactive instances waiting for the template id, for tests.
    size_t FreeCount(uint32_t templateId) const;

private:
    bool ShouldPool(net::NetworkRunner& runner, const net::NetworkObjectInfo& info) const;
    bool IsPoolableObject(const Template& asset) const;
    net::NetworkObject* GetObjectFromPool(net::NetworkRunner& runner, const net::NetworkObjectInfo& info);
    net::NetworkObject* GetNewInstance(net::NetworkRunner& runner, const net::NetworkObjectInfo& info);
    net::NetworkObject* InstantiateObject(net::NetworkRunner& runner, const net::NetworkObjectInfo& info);

    std::map<uint32_t, std::vector<Ref<net::NetworkObject>>> free;

    BOOST_DESCRIBE_CLASS(NetworkObjectPoolDefault, (), (poolableObjects), (), ())
};
