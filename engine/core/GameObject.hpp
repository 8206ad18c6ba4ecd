#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Transform.hpp"

class Scene;

// A node of a scene: a name, an active flag, a layer, a transform, children and components.
// An object owns its children and its components; everything else holds a Ref.
class GameObject final : public Object {
public:
    // A new, active object under the parent, or at the root of the active scene.
    static GameObject* Create(std::string name = "GameObject", GameObject* parent = nullptr);
    static GameObject* Create(std::string name, Scene& scene);
    // Destroys the object and everything below it at the end of the frame.
    static void Destroy(GameObject* object);
    // An object by absolute path from a scene root ("/MainMenuPart/Character"), in any loaded scene.
    static GameObject* FindByPath(std::string_view absolutePath);

    ~GameObject() override;

    // For the template builder: an object outside any scene (inactive, no lifecycle calls),
    // children added to it, and its placement once the whole tree is built.
    static std::unique_ptr<GameObject> CreateDetached(std::string name);
    void AddDetachedChild(std::unique_ptr<GameObject> child);
    static GameObject* Place(std::unique_ptr<GameObject> object, GameObject* parent, Scene* scene);

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);
    int Layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }

    Transform& GetTransform() { return _transform; }
    const Transform& GetTransform() const { return _transform; }
    GameObject* Parent() const { return _parent; }
    Scene* GetScene() const { return _scene; }
    // Moves the object under another parent (nullptr: the root of its scene).
    void SetParent(GameObject* parent, bool worldPositionStays = true);
    size_t ChildCount() const { return _children.size(); }
    GameObject* Child(size_t index) const { return _children[index].get(); }
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    // A descendant by slash path relative to this object ("Group/SafeArea/Play").
    GameObject* Find(std::string_view path) const;
    // The absolute path, "/Root/Child".
    std::string Path() const;

    template <class T, class... A>
    T* AddComponent(A&&... args) {
        auto component = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth first, parents before children; this object first.
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !_activeInHierarchy) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (auto& child : _children)
            if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* o = this; o; o = o->_parent)
            if (T* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

private:
    friend class World;
    friend class Scene;
    GameObject(std::string name);

    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !_activeInHierarchy) return;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& child : _children) child->CollectInChildren<T>(out, includeInactive);
    }
    void Attach(std::unique_ptr<Component> component);
    void SetSceneRecursive(Scene* scene);

    std::string _name;
    bool _activeSelf = true;
    bool _activeInHierarchy = false;
    int _layer = 0;
    Transform _transform;
    GameObject* _parent = nullptr;
    Scene* _scene = nullptr;
    std::vector<std::unique_ptr<GameObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
};
