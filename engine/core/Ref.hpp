#pragma once
#include <memory>

// Everything that can be destroyed (objects and components) carries a lifetime cell; a Ref
// shares the cell, so it reads as none once the thing is gone instead of dangling.
struct Lifetime {
    void* object = nullptr;
};

class Object {
public:
    Object() : _lifetime(std::make_shared<Lifetime>(Lifetime{this})) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { _lifetime->object = nullptr; }

    const std::shared_ptr<Lifetime>& GetLifetime() const { return _lifetime; }
    // Destroy has been asked for; the object still works until the end of the frame.
    bool IsDestroying() const { return _destroying; }

protected:
    friend class World;
    std::shared_ptr<Lifetime> _lifetime;
    bool _destroying = false;
};

// The lifetime cell of an owner that is not an Object (the realtime socket, the HTTP client): it
// reads as gone once the owner's destructor has run, so the owner's tasks end with it (Task.hpp).
class LifetimeToken {
public:
    explicit LifetimeToken(void* owner) : _cell(std::make_shared<Lifetime>(Lifetime{owner})) {}
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;
    ~LifetimeToken() { _cell->object = nullptr; }

    const std::shared_ptr<Lifetime>& Cell() const { return _cell; }

private:
    std::shared_ptr<Lifetime> _cell;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : _ptr(object) {
        if (object) _lifetime = static_cast<const Object*>(object)->GetLifetime();
    }
    template <class U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}

    T* Get() const { return _lifetime && _lifetime->object ? _ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }
    void Reset() {
        _lifetime.reset();
        _ptr = nullptr;
    }

private:
    std::shared_ptr<Lifetime> _lifetime;
    T* _ptr = nullptr;
};
