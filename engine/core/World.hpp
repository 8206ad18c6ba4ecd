#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Scene.hpp"

class Behaviour;
class Component;
class GameObject;

// The objects of the running application and their lifecycle: scenes, the behaviours that get
// frame calls, deferred destruction and the scene load steps.
class World {
public:
    World();
    ~World();
    static World& Current();
    static bool Exists();

    // Frame phases, called by the application in the frame's order.
    void RunStarts();
    void RunFixedUpdate();
    void RunUpdate();
    void RunCoroutines();
    void RunLateUpdate();
    void EndOfFrame();
    void ApplicationPause(bool paused);
    void ApplicationFocus(bool focused);
    void ApplicationQuit();

    // Object plumbing used by GameObject and Behaviour.
    void Register(Behaviour* behaviour);
    void Unregister(Behaviour* behaviour);
    void RefreshActivation(GameObject& object);
    void QueueDestroy(GameObject* object);
    void QueueDestroy(Component* component);
    void DestroyImmediate(GameObject* object);

    Scene& CreateScene(int buildIndex, std::string name);
    Scene* ActiveScene() const { return _active; }
    void SetActive(Scene* scene) { _active = scene; }
    const std::vector<std::unique_ptr<Scene>>& Scenes() const { return _scenes; }
    // Scene registry and load queue, behind SceneManager.
    struct SceneSource {
        std::string name;
        std::string asset;
        std::function<void(Scene&)> build;
    };
    std::map<int, SceneSource>& Registry() { return _registry; }
    AsyncOperation QueueLoad(int buildIndex, bool unload);
    Scene* LoadNow(int buildIndex);

private:
    void Refresh(GameObject& object, bool parentActive);
    void DestroyComponentNow(Component* component);
    void TearDown(GameObject& object);
    void StepSceneOperations();

    struct Operation {
        int buildIndex;
        bool unload;
        int stage = 0;
        std::shared_ptr<AsyncOperation::State> state;
        std::shared_ptr<const void> parsed;  // the scene's template, between stages
    };
    std::vector<Behaviour*> _behaviours;
    std::vector<GameObject*> _destroyObjects;
    std::vector<Component*> _destroyComponents;
    std::vector<std::unique_ptr<Scene>> _scenes;
    Scene* _active = nullptr;
    std::map<int, SceneSource> _registry;
    std::deque<Operation> _operations;
    bool _compact = false;
};
