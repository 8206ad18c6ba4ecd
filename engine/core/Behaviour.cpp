/*
 * Keeps a behaviour's enabled state and its running sequences in step with each other.
 * StartCoroutine steps a new sequence at once, and StepCoroutines carries it on at most once per
 * frame. Stopping only marks a sequence; DropStopped erases the marked ones when no step is in
 * progress.
 */
#include "base/Log.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/World.hpp"

namespace {
uint64_t nextCoroutineId = 1;
}

Behaviour::~Behaviour() {
    // A tree torn down before it was placed (a template that failed to bind) never went
    // through the world's destroy path.
    if (World::Exists()) World::Current().Unregister(this);
}

void Behaviour::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // Before Awake, or under an inactive object, only the flag changes and no callback runs.
    if (!_awoken || !GetGameObject().ActiveInHierarchy()) return;
    // _enableCalled keeps OnEnable and OnDisable strictly alternating here. It changes before the
    // callback, so a nested SetEnabled sees the new state.
    if (enabled && !_enableCalled) {
        _enableCalled = true;
        OnEnable();
    } else if (!enabled && _enableCalled) {
        _enableCalled = false;
        StopAllCoroutines();
        OnDisable();
    }
}

bool Behaviour::IsActiveAndEnabled() const { return _enabled && GetGameObject().ActiveInHierarchy(); }

CoroutineHandle Behaviour::StartCoroutine(Coroutine sequence) {
    if (!IsActiveAndEnabled() || IsDestroying()) {
        Log::Warning("{}: a sequence cannot start on an inactive behaviour", GetGameObject().Name());
        return {};
    }
    auto running =
        std::make_unique<Running>(Running{nextCoroutineId++, std::move(sequence), Time::FrameCount()});
    Running* raw = running.get();
    _coroutines.push_back(std::move(running));
    CoroutineHandle handle{raw->id};
    // The raw pointer stays good even if this step starts other sequences and the vector grows,
    // since each entry is allocated separately. A sequence that finishes here is dropped at once,
    // and its handle already reports not running.
    StepOne(*raw);
    DropStopped();
    return handle;
}

void Behaviour::StopCoroutine(CoroutineHandle handle) {
    for (auto& r : _coroutines)
        if (r->id == handle.id) r->stopRequested = true;
    DropStopped();
}

void Behaviour::StopAllCoroutines() {
    for (auto& r : _coroutines) r->stopRequested = true;
    DropStopped();
}

bool Behaviour::IsRunning(CoroutineHandle handle) const {
    for (auto& r : _coroutines)
        if (r->id == handle.id && !r->stopRequested) return true;
    return false;
}

void Behaviour::StepCoroutines() {
    int64_t frame = Time::FrameCount();
    for (size_t i = 0; i < _coroutines.size(); ++i) {
        Running* r = _coroutines[i].get();
        // A sequence started earlier in this frame has had its step and waits for the next frame.
        if (r->stopRequested || r->lastStepFrame == frame) continue;
        r->lastStepFrame = frame;
        StepOne(*r);
        // A step may disable the behaviour or deactivate its object, and the remaining sequences
        // must then not run.
        if (!IsActiveAndEnabled()) break;
    }
    DropStopped();
}

void Behaviour::StepOne(Running& r) {
    r.lastStepFrame = Time::FrameCount();
    // A depth and not a flag, because a sequence may start another one, nesting one step inside
    // another.
    ++_runningDepth;
    // Stays true if Step throws, so a failed sequence is dropped instead of being stepped again.
    bool finished = true;
    try {
        finished = r.sequence.Step();
    } catch (const std::exception& e) {
        Log::Exception("{}: sequence failed: {}", GetGameObject().Name(), e.what());
    } catch (...) {
        Log::Exception("{}: sequence failed", GetGameObject().Name());
    }
    --_runningDepth;
    if (finished) r.stopRequested = true;
}

void Behaviour::DropStopped() {
    // A sequence that is running right now cannot be torn down under its own feet; it goes
    // once it has suspended.
    if (_runningDepth > 0) return;
    std::erase_if(_coroutines, [](const std::unique_ptr<Running>& r) { return r->stopRequested; });
}
