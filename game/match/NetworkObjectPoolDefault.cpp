/*
 * Serves the runner's requests for network objects from per-template stacks of inactive instances,
 * building a new one when none waits. The stacks in `free` are the shared state: GetNewInstance
 * opens one for a template, ReleaseInstance pushes onto it and GetObjectFromPool pops from it. A
 * template that fails ShouldPool gets no stack on that path, so ReleaseInstance can decide by the
 * stack's existence and need not repeat the check.
 */
#include "game/match/NetworkObjectPoolDefault.hpp"

#include <string>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"

net::NetworkObject* NetworkObjectPoolDefault::AcquireInstance(net::NetworkRunner& runner,
                                                              const net::NetworkObjectInfo& info) {
    if (!ShouldPool(runner, info)) return InstantiateObject(runner, info);
    return GetObjectFromPool(runner, info);
}

void NetworkObjectPoolDefault::ReleaseInstance(net::NetworkRunner& runner, net::NetworkObject& instance,
                                               bool isSceneObject) {
    auto stack = free.find(instance.TemplateId());
    // Keeping needs all three: not a scene object, a template the runner still finds, and a stack
    // opened by an earlier pooled spawn. Otherwise the whole GameObject is destroyed.
    if (!isSceneObject && runner.FindTemplate(instance.TemplateId()) && stack != free.end()) {
        instance.GetGameObject().SetActive(false);
        stack->second.push_back(&instance);
        return;
    }
    GameObject::Destroy(&instance.GetGameObject());
}

size_t NetworkObjectPoolDefault::FreeCount(uint32_t templateId) const {
    auto stack = free.find(templateId);
    if (stack == free.end()) return 0;
    size_t count = 0;
    // Entries whose object was destroyed while waiting stay in the stack until popped, so they are
    // skipped: three entries with one destroyed count as 2.
    for (const Ref<net::NetworkObject>& instance : stack->second)
        if (instance) ++count;
    return count;
}

bool NetworkObjectPoolDefault::ShouldPool(net::NetworkRunner& runner,
                                          const net::NetworkObjectInfo& info) const {
    TemplateAsset asset = runner.FindTemplate(info.templateId);
    if (!asset) {
        Log::Error("No prefab found.");
        // False sends AcquireInstance to InstantiateObject, which repeats the lookup and returns
        // null if it fails again.
        return false;
    }
    return poolableObjects.empty() || IsPoolableObject(*asset);
}

bool NetworkObjectPoolDefault::IsPoolableObject(const Template& asset) const {
    // A template matches by address or by name, so another asset with the same name is pooled too.
    // Null entries match nothing, yet they make the list non-empty, so a list of nulls pools no
    // template.
    for (const TemplateAsset& poolable : poolableObjects)
        if (poolable && (poolable.get() == &asset || poolable->Name() == asset.Name())) return true;
    return false;
}

net::NetworkObject* NetworkObjectPoolDefault::GetObjectFromPool(net::NetworkRunner& runner,
                                                                const net::NetworkObjectInfo& info) {
    net::NetworkObject* instance = nullptr;
    auto stack = free.find(info.templateId);
    if (stack != free.end()) {
        // An instance destroyed while it waited is dropped.
        while (!instance && !stack->second.empty()) {
            // Taken from the back, so the instance released last is reused first.
            instance = stack->second.back().Get();
            stack->second.pop_back();
        }
    }
    if (!instance) instance = GetNewInstance(runner, info);
    if (!instance) return nullptr;
    instance->GetGameObject().SetActive(true);
    instance->GetGameObject().GetTransform().SetPosition(Vec3(0));
    return instance;
}

net::NetworkObject* NetworkObjectPoolDefault::GetNewInstance(net::NetworkRunner& runner,
                                                             const net::NetworkObjectInfo& info) {
    // The stack is opened even if this build fails, and one that already exists keeps its waiting
    // instances.
    net::NetworkObject* instance = InstantiateObject(runner, info);
    // A stack for the template lets the instance come back to it.
    free.try_emplace(info.templateId);
    return instance;
}

net::NetworkObject* NetworkObjectPoolDefault::InstantiateObject(net::NetworkRunner& runner,
                                                                const net::NetworkObjectInfo& info) {
    TemplateAsset asset = runner.FindTemplate(info.templateId);
    if (!asset) {
        Log::Error("No prefab for {}", std::to_string(info.templateId));
        return nullptr;
    }
    GameObject* copy = Instantiate(*asset);
    auto* object = copy->GetComponent<net::NetworkObject>();
    if (!object) {
        Log::Error("{} has no NetworkObject on its root", asset->Name());
        // The copy already exists at this point and nobody else holds it, so it must be destroyed
        // before giving up.
        GameObject::Destroy(copy);
        return nullptr;
    }
    return object;
}
