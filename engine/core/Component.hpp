#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Coroutine.hpp"
#include "engine/core/Ref.hpp"

class GameObject;
class Transform;

// Something attached to an object. Components are owned by their object and die with it.
class Component : public Object {
public:
    GameObject& GetGameObject() const { return *_gameObject; }
    Transform& GetTransform() const;
    // Destroys this component at the end of the frame.
    void Destroy();

protected:
    // Called once, when the object is first active in the hierarchy (after authored fields are set).
    virtual void Awake() {}
    // Called once, before the component goes away, if Awake was called.
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class World;
    friend class Behaviour;
    GameObject* _gameObject = nullptr;
    bool _awoken = false;
};

// Names a running sequence so that it can be stopped.
struct CoroutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// A component with the frame's lifecycle. Start comes before its first Update; an inactive
// object or a disabled behaviour gets no updates, and disabling it stops its sequences.
class Behaviour : public Component {
public:
    ~Behaviour() override;
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    // Runs the sequence until its first wait, then once per frame after Update.
    CoroutineHandle StartCoroutine(Coroutine sequence);
    void StopCoroutine(CoroutineHandle handle);
    void StopAllCoroutines();
    bool IsRunning(CoroutineHandle handle) const;

protected:
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

private:
    friend class World;
    friend class GameObject;
    struct Running {
        uint64_t id;
        Coroutine sequence;
        int64_t lastStepFrame;
        bool stopRequested = false;
    };
    void StepCoroutines();
    void StepOne(Running& running);
    void DropStopped();

    bool _enabled = true;
    bool _enableCalled = false;
    bool _started = false;
    int _runningDepth = 0;  // > 0 while one of its sequences is being stepped
    std::vector<std::unique_ptr<Running>> _coroutines;
};
