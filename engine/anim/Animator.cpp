/*
 * Plays a controller's layers of states on the parts below a game object. Bind looks the parts up
 * and records their rest pose, and every later pose is computed from that record, not from the
 * transforms as they stand. Update moves the clocks, lets a layer start a transition, then writes
 * the pose. Triggers wait in one list shared by all layers until a transition uses them or they
 * are reset.
 */
#include "engine/anim/Animator.hpp"

#include <algorithm>
#include <cmath>

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"

using anim::AnimatorController;
using anim::Offset;
using anim::Property;

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
    // This must come before the new Bind, which reads the transforms as the rest pose. Without it
    // the old controller's last pose would become the new rest, and offsets would add up with
    // every change.
    Restore();
    _controller.controller = std::move(controller);
    _setTriggers.clear();
    _warned.clear();
    _bound = false;
    Bind();
}

int Animator::LayerCount() const {
    return _controller.controller ? static_cast<int>(_controller.controller->Layers().size()) : 0;
}

void Animator::Awake() { Bind(); }

void Animator::Bind() {
    // Play may bind before Awake does. The early return then keeps the state Play chose, where a
    // second pass would put the layer back to its default state.
    if (_bound) return;
    _bound = true;
    _layers.clear();
    _parts.clear();
    const AnimatorController* controller = _controller.controller.get();
    if (!controller) return;
    const auto& layers = controller->Layers();
    _layers.resize(layers.size());
    _parts.resize(layers.size());
    std::vector<std::string> missing;
    for (size_t l = 0; l < layers.size(); ++l) {
        for (const auto& binding : layers[l].bindings) {
            BoundPart bound;
            bound.property = binding.property;
            GameObject* part = GetGameObject().Find(binding.path);
            if (!part) {
                // Once per part: a model that lacks it is simply not moved there.
                if (std::find(missing.begin(), missing.end(), binding.path) == missing.end()) {
                    missing.push_back(binding.path);
                    Log::Warning("Animator on {}: {} moves \"{}\", which it does not have",
                                 GetGameObject().Path(), controller->Name(), binding.path);
                }
            } else {
                const Transform& t = part->GetTransform();
                bound.part = part;
                // Scale and position share restVector, and property tells which one it holds. For
                // a rotation it is filled but not read.
                bound.restVector = binding.property == Property::Scale ? t.LocalScale() : t.LocalPosition();
                bound.restRotation = t.LocalRotation();
            }
            // A missing part is stored too, without an object, because ApplyPose uses the same
            // index into curveOfBinding. Leaving it out would shift the curves of all bindings
            // after it.
            _parts[l].push_back(std::move(bound));
        }
        Enter(static_cast<int>(l), layers[l].defaultState, 0);
    }
}

// Puts back just the value each binding moves, so a part with a position curve alone keeps its
// current rotation and scale. Parts that no longer exist are skipped.
void Animator::Restore() {
    for (const auto& layer : _parts)
        for (const BoundPart& bound : layer) {
            GameObject* part = bound.part.Get();
            if (!part) continue;
            Transform& t = part->GetTransform();
            switch (bound.property) {
                case Property::Position:
                    t.SetLocalPosition(bound.restVector);
                    break;
                case Property::Rotation:
                    t.SetLocalRotation(bound.restRotation);
                    break;
                case Property::Scale:
                    t.SetLocalScale(bound.restVector);
                    break;
            }
        }
}

// Without a controller no trigger is known. An unknown id is logged once, until SetController
// clears the list.
bool Animator::KnownTrigger(uint32_t id, std::string_view name) {
    if (_controller.controller && _controller.controller->HasTrigger(id)) return true;
    if (std::find(_warned.begin(), _warned.end(), id) == _warned.end()) {
        _warned.push_back(id);
        if (name.empty())
            Log::Warning("Animator on {}: no trigger with the hash {}", GetGameObject().Path(), id);
        else
            Log::Warning("Animator on {}: no trigger \"{}\"", GetGameObject().Path(), name);
    }
    return false;
}

void Animator::SetTrigger(std::string_view name) {
    const uint32_t id = StringToHash(name);
    // Counts every call, including those for unknown triggers and ones already set.
    ++_triggerCount;
    if (!KnownTrigger(id, name)) return;
    if (!IsTriggerSet(id)) _setTriggers.push_back(id);
}

void Animator::SetTrigger(uint32_t id) {
    ++_triggerCount;
    if (!KnownTrigger(id, {})) return;
    if (!IsTriggerSet(id)) _setTriggers.push_back(id);
}

void Animator::ResetTrigger(std::string_view name) { ResetTrigger(StringToHash(name)); }

void Animator::ResetTrigger(uint32_t id) { std::erase(_setTriggers, id); }

bool Animator::IsTriggerSet(uint32_t id) const {
    return std::find(_setTriggers.begin(), _setTriggers.end(), id) != _setTriggers.end();
}

// Cuts straight to a state and drops a running transition. It writes no pose; that is left to Play
// or the next Update.
void Animator::Enter(int layer, int state, double seconds) {
    LayerPlay& play = _layers[static_cast<size_t>(layer)];
    play.current = {state, seconds};
    play.inTransition = false;
    play.transition = nullptr;
    play.transitionSeconds = 0;
}

// The start is a fraction of the clip: 0.5 on a 2 second clip starts at 1 second, and a negative
// value starts at 0. An unknown state leaves the layer as it was.
void Animator::Play(uint32_t stateHash, int layer, float normalizedTime) {
    Bind();
    const AnimatorController* controller = _controller.controller.get();
    const int state = controller ? controller->FindState(layer, stateHash) : -1;
    if (state < 0) {
        Log::Warning("Animator on {}: no state with the hash {} in layer {}", GetGameObject().Path(),
                     stateHash, layer);
        return;
    }
    const auto& clip =
        *controller->Layers()[static_cast<size_t>(layer)].states[static_cast<size_t>(state)].clip;
    Enter(layer, state, std::max(0.0, static_cast<double>(normalizedTime)) * clip.Length());
    // An inactive or disabled animator takes the new state but does not touch its parts here.
    if (IsActiveAndEnabled()) ApplyPose();
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    // A short name or a full path ("Base Layer.Run"): the state answers to either hash.
    Play(StringToHash(stateName), layer, normalizedTime);
}

float Animator::NormalizedTime(int layer, const Playing& playing) const {
    const auto& state = _controller.controller->Layers()[static_cast<size_t>(layer)]
                            .states[static_cast<size_t>(playing.state)];
    return static_cast<float>(playing.seconds / state.clip->Length());
}

AnimatorStateInfo Animator::Info(int layer, const Playing& playing) const {
    const auto& state = _controller.controller->Layers()[static_cast<size_t>(layer)]
                            .states[static_cast<size_t>(playing.state)];
    AnimatorStateInfo info;
    info.fullPathHash = state.fullPathHash;
    info.shortNameHash = state.nameHash;
    info.normalizedTime = NormalizedTime(layer, playing);
    info.length = state.clip->Length();
    // This is the state's own speed; the animator's overall speed is not included.
    info.speed = state.speed;
    info.loop = state.clip->Loops();
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (layer < 0 || layer >= static_cast<int>(_layers.size())) return {};
    return Info(layer, _layers[static_cast<size_t>(layer)].current);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    // The next state has a meaning just during a transition, so at other times the caller gets a
    // default info.
    if (!IsInTransition(layer)) return {};
    return Info(layer, _layers[static_cast<size_t>(layer)].next);
}

bool Animator::IsInTransition(int layer) const {
    return layer >= 0 && layer < static_cast<int>(_layers.size()) &&
           _layers[static_cast<size_t>(layer)].inTransition;
}

// The order matters. A transition without duration shows its new state in this same frame, while a
// blended one starts at weight 0 and moves on from the next Update.
void Animator::Update() {
    if (!_controller.controller) return;
    const float seconds = Time::DeltaTime() * _speed;
    for (int l = 0; l < static_cast<int>(_layers.size()); ++l) {
        Advance(l, seconds);
        TakeTransition(l);
    }
    ApplyPose();
}

void Animator::Advance(int layer, float seconds) {
    LayerPlay& play = _layers[static_cast<size_t>(layer)];
    const auto& states = _controller.controller->Layers()[static_cast<size_t>(layer)].states;
    // With a frame of 0.02 s, animator speed 2 and state speed 0.5, the state's clock moves 0.02
    // s. The transition's own clock below leaves the state speed out and moves 0.04 s.
    play.current.seconds += seconds * states[static_cast<size_t>(play.current.state)].speed;
    if (!play.inTransition) return;
    play.next.seconds += seconds * states[static_cast<size_t>(play.next.state)].speed;
    play.transitionSeconds += seconds;
    if (play.transitionSeconds >= play.transition->duration) {
        // The target keeps the time it gathered while blending, so its motion goes on without a
        // jump. TakeTransition can start another transition in the same Update.
        play.current = play.next;
        play.inTransition = false;
        play.transition = nullptr;
        play.transitionSeconds = 0;
    }
}

// Tests source, trigger and exit time together without using up the trigger. A transition with
// neither a trigger nor an exit time holds as soon as its source matches.
bool Animator::Holds(const AnimatorController::Transition& t, const LayerPlay& play,
                     float normalizedTime) const {
    if (t.from == AnimatorController::Transition::AnyState) {
        if (!t.canTransitionToSelf && t.to == play.current.state) return false;
    } else if (t.from != play.current.state) {
        return false;
    }
    if (t.hasTrigger && !IsTriggerSet(t.trigger)) return false;
    return !t.hasExitTime || normalizedTime >= t.exitTime;
}

void Animator::TakeTransition(int layer) {
    LayerPlay& play = _layers[static_cast<size_t>(layer)];
    // A running transition is not interrupted; triggers set meanwhile stay in the list until it
    // ends.
    if (play.inTransition) return;
    const auto& data = _controller.controller->Layers()[static_cast<size_t>(layer)];
    const float normalized = NormalizedTime(layer, play.current);
    // Transitions from any state come first, then the playing state's own, each in authored order.
    for (bool anyState : {true, false}) {
        for (const auto& t : data.transitions) {
            if ((t.from == AnimatorController::Transition::AnyState) != anyState) continue;
            if (!Holds(t, play, normalized)) continue;
            // The list is shared, so a layer that takes a trigger hides it from the layers after
            // it in this Update.
            if (t.hasTrigger) ResetTrigger(t.trigger);
            // An offset of 0.25 into a 2 second clip starts the target at 0.5 seconds.
            const double start =
                static_cast<double>(t.offset) * data.states[static_cast<size_t>(t.to)].clip->Length();
            // Entering directly also keeps a zero duration away from the division in ApplyPose.
            if (t.duration <= 0) {
                Enter(layer, t.to, start);
                return;
            }
            play.inTransition = true;
            play.next = {t.to, start};
            // Points into the controller's own data, which the shared pointer keeps alive.
            // SetController rebuilds the layers, so the pointer does not outlive that controller's
            // use.
            play.transition = &t;
            play.transitionSeconds = 0;
            return;
        }
    }
}

// Writes each layer in order, always from the rest pose. Where two layers move the same value of a
// part, the later one replaces the earlier; they do not add up.
void Animator::ApplyPose() {
    const AnimatorController* controller = _controller.controller.get();
    if (!controller) return;
    for (size_t l = 0; l < _layers.size(); ++l) {
        const auto& data = controller->Layers()[l];
        const LayerPlay& play = _layers[l];
        const auto& from = data.states[static_cast<size_t>(play.current.state)];
        const float fromTime = from.clip->ClipTime(play.current.seconds);
        const auto* to = play.inTransition ? &data.states[static_cast<size_t>(play.next.state)] : nullptr;
        const float toTime = to ? to->clip->ClipTime(play.next.seconds) : 0;
        // With 0.05 s of a 0.2 s transition gone, the target weighs 0.25.
        const float weight =
            to ? std::clamp(play.transitionSeconds / play.transition->duration, 0.0f, 1.0f) : 0.0f;
        for (size_t b = 0; b < _parts[l].size(); ++b) {
            const BoundPart& bound = _parts[l][b];
            GameObject* part = bound.part.Get();
            if (!part) continue;
            auto sample = [&](const AnimatorController::State& state, float time) {
                const int curve = state.curveOfBinding[b];
                // A state without a curve for this value gives its rest value, so the part returns
                // to rest instead of keeping what another state left there.
                return curve < 0 ? Offset::Rest(bound.property)
                                 : state.clip->Sample(state.clip->Curves()[static_cast<size_t>(curve)], time);
            };
            Offset offset = sample(from, fromTime);
            if (to) offset = Offset::Blend(bound.property, offset, sample(*to, toTime), weight);
            Transform& t = part->GetTransform();
            switch (bound.property) {
                case Property::Position:
                    t.SetLocalPosition(bound.restVector + offset.vector);
                    break;
                case Property::Rotation:
                    // Quaternion products depend on order: the offset on the right turns the part
                    // within its rest orientation.
                    t.SetLocalRotation(bound.restRotation * offset.rotation);
                    break;
                case Property::Scale:
                    t.SetLocalScale(bound.restVector * offset.vector);
                    break;
            }
        }
    }
}
