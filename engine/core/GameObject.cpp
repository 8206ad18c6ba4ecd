/*
 * Builds and edits the tree of game objects: each parent, or the scene for a root, owns its
 * children through unique_ptr lists, while raw pointers lead back up to the parent and scene.
 * Creating, placing and reparenting follow one order: set the links, move ownership into the new
 * list, then let the World refresh activation. Changing a parent link is followed by
 * Transform::Changed. Destruction is queued with the World, so lookups skip objects marked as
 * being destroyed. Attaching a component can run its Awake and OnEnable at once.
 */
#include "engine/core/GameObject.hpp"

#include <algorithm>
#include <cassert>

#include "engine/core/Scene.hpp"
#include "engine/core/World.hpp"

GameObject::GameObject(std::string name) : _name(std::move(name)), _transform(*this) {}
GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, GameObject* parent) {
    if (parent) {
        auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
        GameObject* raw = owned.get();
        raw->_parent = parent;
        Transform::Changed();
        raw->_scene = parent->_scene;
        parent->_children.push_back(std::move(owned));
        World::Current().RefreshActivation(*raw);
        return raw;
    }
    Scene* scene = World::Current().ActiveScene();
    assert(scene && "an object needs a scene: load one first");
    return Create(std::move(name), *scene);
}

GameObject* GameObject::Create(std::string name, Scene& scene) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
    GameObject* raw = owned.get();
    raw->_scene = &scene;
    scene._roots.push_back(std::move(owned));
    World::Current().RefreshActivation(*raw);
    return raw;
}

std::unique_ptr<GameObject> GameObject::CreateDetached(std::string name) {
    return std::unique_ptr<GameObject>(new GameObject(std::move(name)));
}

// Sets neither a scene nor activation: a detached tree gets both when Place hands its root to a
// parent or scene, which walks the scene down to the descendants.
void GameObject::AddDetachedChild(std::unique_ptr<GameObject> child) {
    child->_parent = this;
    Transform::Changed();
    _children.push_back(std::move(child));
}

GameObject* GameObject::Place(std::unique_ptr<GameObject> object, GameObject* parent, Scene* scene) {
    GameObject* raw = object.get();
    raw->_parent = parent;
    Transform::Changed();
    if (parent) {
        raw->SetSceneRecursive(parent->_scene);
        parent->_children.push_back(std::move(object));
    } else {
        assert(scene && "an object needs a scene");
        raw->SetSceneRecursive(scene);
        scene->_roots.push_back(std::move(object));
    }
    World::Current().RefreshActivation(*raw);
    return raw;
}

void GameObject::Destroy(GameObject* object) {
    if (object) World::Current().QueueDestroy(object);
}

GameObject* GameObject::FindByPath(std::string_view path) {
    if (path.empty() || path[0] != '/') return nullptr;
    path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (Scene* scene : SceneManager::LoadedScenes()) {
        for (auto& root : scene->Roots()) {
            if (root->_name != rootName || root->_destroying) continue;
            if (slash == std::string_view::npos) return root.get();
            // A miss below one root does not end the search, since roots may share a name: for
            // "/A/B" with two roots A, the second is tried when the first has no B.
            if (GameObject* found = root->Find(path.substr(slash + 1))) return found;
        }
    }
    return nullptr;
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    World::Current().RefreshActivation(*this);
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
    if (parent == _parent) return;
    // The walk starts at the new parent itself, so it catches an object parented to itself as well
    // as to a descendant.
    for (GameObject* p = parent; p; p = p->_parent)
        assert(p != this && "an object cannot be its own ancestor");
    // The world pose must be read before the parent link changes, because afterwards it would be
    // computed under the new parent.
    Vec3 position = _transform.Position();
    Quat rotation = _transform.Rotation();
    Vec3 scale = _transform.LossyScale();

    auto& from = _parent ? _parent->_children : _scene->_roots;
    auto it = std::find_if(from.begin(), from.end(), [this](auto& c) { return c.get() == this; });
    assert(it != from.end());
    // Ownership is taken out before the slot is erased; erasing a slot that still owned the object
    // would delete it.
    std::unique_ptr<GameObject> owned = std::move(*it);
    from.erase(it);

    _parent = parent;
    Transform::Changed();
    if (parent) {
        SetSceneRecursive(parent->_scene);
        parent->_children.push_back(std::move(owned));
    } else {
        _scene->_roots.push_back(std::move(owned));
    }
    if (worldPositionStays) {
        _transform.SetPosition(position);
        _transform.SetRotation(rotation);
        // Local scale is the old world scale divided per axis by the parent's: 6 under a parent of
        // 2 becomes 3. A zero parent axis gives 0 instead of a division by zero.
        Vec3 parentScale = parent ? parent->_transform.LossyScale() : Vec3(1);
        _transform.SetLocalScale(Vec3(parentScale.x != 0 ? scale.x / parentScale.x : 0,
                                      parentScale.y != 0 ? scale.y / parentScale.y : 0,
                                      parentScale.z != 0 ? scale.z / parentScale.z : 0));
    }
    World::Current().RefreshActivation(*this);
}

void GameObject::SetSceneRecursive(Scene* scene) {
    _scene = scene;
    for (auto& c : _children) c->SetSceneRecursive(scene);
}

int GameObject::SiblingIndex() const {
    const auto& list = _parent ? _parent->_children : _scene->_roots;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

void GameObject::SetSiblingIndex(int index) {
    auto& list = _parent ? _parent->_children : _scene->_roots;
    int current = SiblingIndex();
    if (current < 0) return;
    // The index is the final position, counted after removal: moving A to 2 in [A, B, C, D] leaves
    // [B, C, D], then inserts to give [B, C, A, D].
    index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    auto owned = std::move(list[current]);
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, std::move(owned));
}

// An empty path yields this object, and empty or "." segments are skipped, so "A//B/" equals
// "A/B". Going ".." above a root gives null. Among siblings with one name only the first is
// followed, without backtracking.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        const GameObject* next = nullptr;
        if (name == "..") {
            next = at->_parent;
        } else {
            for (auto& c : at->_children) {
                if (c->_name == name && !c->_destroying) {
                    next = c.get();
                    break;
                }
            }
        }
        if (!next) return nullptr;
        at = next;
    }
    return const_cast<GameObject*>(at);
}

std::string GameObject::Path() const {
    std::string path = "/" + _name;
    for (const GameObject* p = _parent; p; p = p->_parent) path = "/" + p->_name + path;
    return path;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->_gameObject = this;
    _components.push_back(std::move(component));
    if (auto* b = dynamic_cast<Behaviour*>(raw)) World::Current().Register(b);
    if (_activeInHierarchy) {
        raw->_awoken = true;
        raw->Awake();
        // Awake may have deactivated the object, disabled the behaviour or already led to
        // OnEnable, so all three flags are read again after it.
        if (auto* b = dynamic_cast<Behaviour*>(raw);
            b && b->_enabled && _activeInHierarchy && !b->_enableCalled) {
            b->_enableCalled = true;
            b->OnEnable();
        }
    }
}

Transform& Component::GetTransform() const { return _gameObject->GetTransform(); }
void Component::Destroy() { World::Current().QueueDestroy(this); }
