/*
 * Runs the lifecycle of scenes, objects and behaviours: activation, per-frame callbacks, deferred
 * destruction and scene loading. Behaviours sit in one flat list that the Run methods walk by
 * index, and a removed one leaves a null slot until EndOfFrame compacts the list. Refresh sends
 * Awake and OnEnable, RunStarts sends Start, and only then do the updates reach a behaviour.
 * QueueDestroy just marks and queues; EndOfFrame does the teardown, then advances one scene
 * operation.
 */
#include "engine/core/World.hpp"

#include <algorithm>
#include <cassert>

#include "base/Log.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"

namespace {
World* current = nullptr;

// Logs what a callback throws, so one failing behaviour does not end the walk for the others. Only
// exceptions derived from std::exception are caught.
template <class F>
void Guarded(const char* phase, Behaviour* b, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Exception("{} of {}: {}", phase, b->GetGameObject().Name(), e.what());
    }
}
}  // namespace

World::World() {
    assert(!current && "one world at a time");
    current = this;
}

World::~World() {
    // Content scenes first, the root scene last, so process-wide objects outlive the rest.
    while (!_scenes.empty()) {
        Scene* last = _scenes.back().get();
        while (!last->_roots.empty()) DestroyImmediate(last->_roots.back().get());
        _scenes.pop_back();
    }
    // Cleared last, because callbacks run by the teardown above may still ask for the current
    // world.
    current = nullptr;
}

World& World::Current() {
    assert(current && "no world: create the application first");
    return *current;
}

bool World::Exists() { return current != nullptr; }

// A behaviour added during a walk lands past the count that walk took at its start, so it waits
// for the next one.
void World::Register(Behaviour* behaviour) { _behaviours.push_back(behaviour); }

// Blanks the slot instead of erasing it, so the indexes of a running walk stay right. A behaviour
// that is not in the list is ignored.
void World::Unregister(Behaviour* behaviour) {
    auto it = std::find(_behaviours.begin(), _behaviours.end(), behaviour);
    if (it != _behaviours.end()) {
        *it = nullptr;
        _compact = true;
    }
}

namespace {
// A behaviour on its way out runs no more sequence steps, though it still gets this
// frame's updates.
void StopSequences(GameObject& o) {
    for (auto* b : o.GetComponents<Behaviour>()) b->StopAllCoroutines();
    for (size_t i = 0; i < o.ChildCount(); ++i) StopSequences(*o.Child(i));
}
}  // namespace

void World::RefreshActivation(GameObject& object) {
    // A root counts its scene as an active parent. A root without a scene stays inactive, so a
    // detached tree gets no Awake.
    bool parentActive = object._parent ? object._parent->_activeInHierarchy : object._scene != nullptr;
    Refresh(object, parentActive);
}

// Works top down, handing each object's state to its children. Callbacks run only where the
// effective state flips: switch off a parent with one active child, and the parent goes from true
// to false, then the child receives parentActive false and flips too.
void World::Refresh(GameObject& o, bool parentActive) {
    bool now = o._activeSelf && parentActive;
    if (now != o._activeInHierarchy) {
        // Stored before the callbacks, so a nested refresh started by one of them compares against
        // the new state.
        o._activeInHierarchy = now;
        // By index: a callback may add components or children.
        for (size_t i = 0; i < o._components.size(); ++i) {
            Component* c = o._components[i].get();
            auto* b = dynamic_cast<Behaviour*>(c);
            if (now) {
                // An earlier callback in this loop may have switched the object off again; the
                // remaining components must then not wake.
                if (!o._activeInHierarchy) break;
                if (!c->_awoken) {
                    // Set before the call, so Awake runs once even if it throws or leads back
                    // here.
                    c->_awoken = true;
                    try {
                        c->Awake();
                    } catch (const std::exception& e) {
                        Log::Exception("Awake of {}: {}", o._name, e.what());
                    }
                }
                // The flag pairs each OnEnable with one OnDisable. A disabled behaviour still gets
                // Awake, but no OnEnable. The active state is checked again because Awake may have
                // changed it.
                if (b && b->_enabled && !b->_enableCalled && o._activeInHierarchy) {
                    b->_enableCalled = true;
                    Guarded("OnEnable", b, [b] { b->OnEnable(); });
                }
            } else if (b && b->_enableCalled) {
                b->_enableCalled = false;
                b->StopAllCoroutines();
                Guarded("OnDisable", b, [b] { b->OnDisable(); });
            }
        }
    }
    // Passes on the stored state, as a callback may have changed it since it was computed.
    for (size_t i = 0; i < o._children.size(); ++i) Refresh(*o._children[i], o._activeInHierarchy);
}

void World::RunStarts() {
    // The list may grow during a Start and move its storage, so slots are read by index up to a
    // fixed count.
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i) {
        Behaviour* b = _behaviours[i];
        if (b && !b->_started && b->_awoken && b->IsActiveAndEnabled()) {
            // Set first, so a Start that throws is not retried, and the behaviour still gets its
            // updates.
            b->_started = true;
            Guarded("Start", b, [b] { b->Start(); });
        }
    }
}

void World::RunFixedUpdate() {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i) {
        Behaviour* b = _behaviours[i];
        if (b && b->_started && b->IsActiveAndEnabled()) Guarded("FixedUpdate", b, [b] { b->FixedUpdate(); });
    }
}

void World::RunUpdate() {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i) {
        Behaviour* b = _behaviours[i];
        if (b && b->_started && b->IsActiveAndEnabled()) Guarded("Update", b, [b] { b->Update(); });
    }
}

// Asks for pending coroutines rather than for Start having run, so one begun in Awake can step
// before Start.
void World::RunCoroutines() {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i) {
        Behaviour* b = _behaviours[i];
        if (b && !b->_coroutines.empty() && b->IsActiveAndEnabled()) b->StepCoroutines();
    }
}

void World::RunLateUpdate() {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i) {
        Behaviour* b = _behaviours[i];
        if (b && b->_started && b->IsActiveAndEnabled()) Guarded("LateUpdate", b, [b] { b->LateUpdate(); });
    }
}

// Needs only Awake to have run, so inactive and disabled behaviours hear this too.
void World::ApplicationPause(bool paused) {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i)
        if (Behaviour* b = _behaviours[i]; b && b->_awoken)
            Guarded("OnApplicationPause", b, [b, paused] { b->OnApplicationPause(paused); });
}

void World::ApplicationFocus(bool focused) {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i)
        if (Behaviour* b = _behaviours[i]; b && b->_awoken)
            Guarded("OnApplicationFocus", b, [b, focused] { b->OnApplicationFocus(focused); });
}

void World::ApplicationQuit() {
    for (size_t i = 0, n = _behaviours.size(); i < n; ++i)
        if (Behaviour* b = _behaviours[i]; b && b->_awoken)
            Guarded("OnApplicationQuit", b, [b] { b->OnApplicationQuit(); });
}

// The flag lets an object enter the queue only once. The object itself stays alive until
// EndOfFrame.
void World::QueueDestroy(GameObject* object) {
    if (object->_destroying) return;
    object->_destroying = true;
    _destroyObjects.push_back(object);
    StopSequences(*object);
}

void World::QueueDestroy(Component* component) {
    if (component->_destroying) return;
    component->_destroying = true;
    _destroyComponents.push_back(component);
    if (auto* b = dynamic_cast<Behaviour*>(component)) b->StopAllCoroutines();
}

// Sends OnDestroy through the subtree but frees nothing; the caller drops the owning pointer
// afterwards. Components that never had Awake get no OnDestroy.
void World::TearDown(GameObject& o) {
    // Children go first, so that a parent's OnDestroy still finds nothing half torn.
    for (size_t i = o._children.size(); i-- > 0;) TearDown(*o._children[i]);
    for (auto& c : o._components) {
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
            b->StopAllCoroutines();
            // The list holds raw pointers, so the behaviour must leave it before its memory goes.
            Unregister(b);
        }
        if (c->_awoken) {
            try {
                c->OnDestroy();
            } catch (const std::exception& e) {
                Log::Exception("OnDestroy of {}: {}", o._name, e.what());
            }
        }
    }
}

void World::DestroyImmediate(GameObject* object) {
    // Deactivate first: behaviours hear OnDisable, then OnDestroy.
    object->_destroying = true;
    // Passing false switches off the whole subtree, whatever state the real parent is in.
    Refresh(*object, false);
    TearDown(*object);
    // An object without a parent must belong to a scene here, since its root list is the owner.
    auto& list = object->_parent ? object->_parent->_children : object->_scene->_roots;
    auto it = std::find_if(list.begin(), list.end(), [object](auto& c) { return c.get() == object; });
    if (it != list.end()) {
        // Ownership moves out and the slot is erased before the delete, so destructors find the
        // list already without this object.
        std::unique_ptr<GameObject> owned = std::move(*it);
        list.erase(it);
        owned.reset();
    }
}

void World::DestroyComponentNow(Component* c) {
    GameObject& o = c->GetGameObject();
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        if (b->_enableCalled) {
            // Cleared before the callback, so OnDisable is not sent twice.
            b->_enableCalled = false;
            b->StopAllCoroutines();
            Guarded("OnDisable", b, [b] { b->OnDisable(); });
        }
        b->StopAllCoroutines();
        Unregister(b);
    }
    if (c->_awoken) c->OnDestroy();
    // Erasing the owning pointer frees the component, so c must not be used after this.
    std::erase_if(o._components, [c](auto& p) { return p.get() == c; });
}

void World::EndOfFrame() {
    // A destroy may queue more destroys; keep going until none are left.
    while (!_destroyObjects.empty() || !_destroyComponents.empty()) {
        // Takes the whole batch, so destroys queued by callbacks collect in an empty list for the
        // next pass.
        auto components = std::move(_destroyComponents);
        _destroyComponents.clear();
        for (Component* c : components) {
            // Skip components whose object went in the same frame.
            bool objectQueued = false;
            for (GameObject* o = &c->GetGameObject(); o; o = o->_parent) objectQueued |= o->_destroying;
            if (!objectQueued) DestroyComponentNow(c);
        }
        auto objects = std::move(_destroyObjects);
        _destroyObjects.clear();
        // Destroying one object can free another in the same batch, so each is held by a Ref that
        // can be tested, not by a raw pointer.
        std::vector<Ref<GameObject>> refs(objects.begin(), objects.end());
        for (auto& r : refs) {
            GameObject* o = r.Get();
            if (!o) continue;  // an ancestor destroyed earlier in this loop took it along
            bool ancestorQueued = false;
            // A marked ancestor takes this object along. With a parent and its child both queued,
            // the child is skipped if it comes first and already gone if it comes second.
            for (GameObject* p = o->_parent; p; p = p->_parent) ancestorQueued |= p->_destroying;
            if (!ancestorQueued) DestroyImmediate(o);
        }
    }
    StepSceneOperations();
    if (_compact) {
        // Closing the gaps shifts indexes, so this must not happen inside a walk.
        std::erase(_behaviours, nullptr);
        _compact = false;
    }
}

Scene& World::CreateScene(int buildIndex, std::string name) {
    _scenes.push_back(std::make_unique<Scene>(buildIndex, std::move(name)));
    // The first scene created while none is active becomes the active one.
    if (!_active) _active = _scenes.back().get();
    return *_scenes.back();
}

AsyncOperation World::QueueLoad(int buildIndex, bool unload) {
    // The caller's handle shares this state, so the result stays readable after the operation
    // leaves the queue.
    Operation op{buildIndex, unload, 0, std::make_shared<AsyncOperation::State>(), nullptr};
    _operations.push_back(op);
    return AsyncOperation(op.state);
}

// Builds at once, past the queue. An unregistered index gives null, while an asset that fails to
// load throws to the caller.
Scene* World::LoadNow(int buildIndex) {
    auto it = _registry.find(buildIndex);
    if (it == _registry.end()) {
        Log::Error("scene {} is not registered", buildIndex);
        return nullptr;
    }
    Scene& scene = CreateScene(buildIndex, it->second.name);
    if (it->second.build) {
        it->second.build(scene);
    } else {
        InstantiateScene(*Assets::Load(it->second.asset), scene);
    }
    return &scene;
}

// One step per frame: a load reads its asset, then builds its objects, then reports done, so
// it spans three frames the way a streamed load does; an unload takes one.
void World::StepSceneOperations() {
    if (_operations.empty()) return;
    // Only the front operation advances, so operations finish in the order they were queued.
    Operation& op = _operations.front();
    // Pops the front operation, which leaves op dangling, so callers must not touch op afterwards.
    auto finish = [this](const std::string& error) {
        Operation& front = _operations.front();
        front.state->error = error;
        front.state->progress = 1;
        front.state->done = true;
        if (!error.empty()) Log::Error("scene {}: {}", front.buildIndex, error);
        _operations.pop_front();
    };
    if (op.unload) {
        Scene* scene = nullptr;
        for (auto& s : _scenes)
            if (s->BuildIndex() == op.buildIndex) scene = s.get();
        if (!scene) return finish("not loaded");
        if (scene->BuildIndex() == 0) return finish("the root scene is never unloaded");
        while (!scene->_roots.empty()) DestroyImmediate(scene->_roots.back().get());
        // The active pointer must leave the scene before it is freed. It moves to the first scene,
        // or to null if that is the one going.
        if (_active == scene) _active = _scenes.front().get() == scene ? nullptr : _scenes.front().get();
        std::erase_if(_scenes, [scene](auto& s) { return s.get() == scene; });
        return finish("");
    }
    auto it = _registry.find(op.buildIndex);
    if (it == _registry.end()) return finish("not registered");
    try {
        if (op.stage == 0) {
            // A scene with a build function has no asset to read, so this stage only passes a
            // frame.
            if (!it->second.build) op.parsed = Assets::Load(it->second.asset);
            op.stage = 1;
            op.state->progress = 0.5f;
        } else if (op.stage == 1) {
            Scene& scene = CreateScene(op.buildIndex, it->second.name);
            if (it->second.build) {
                it->second.build(scene);
            } else {
                InstantiateScene(*std::static_pointer_cast<const Template>(op.parsed), scene);
            }
            op.stage = 2;
            op.state->progress = 0.9f;
        } else {
            finish("");
        }
    } catch (const std::exception& e) {
        // A failure in any stage ends the load and hands its message to the caller's state.
        finish(e.what());
    }
}
