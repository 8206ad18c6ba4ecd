#pragma once
#include "engine/math/Math.hpp"
#include "engine/net/Fields.hpp"
#include "engine/net/NetworkBehaviour.hpp"

namespace net {
// A networked field as a frame draws it: the two states around the render time and how far
// between them the frame is. What a field makes of it is its own: Lerp for numbers and poses;
// a discrete field (an int, a bool, a state) shows `from`.
template <class F>
struct Interpolated {
    F from;
    F to;
    float alpha = 0;
};

// One field of a behaviour's networked state, between the frame's two states: for a remote
// object the received states around the render time, for the state authority's own objects its
// last two ticks by the local tick fraction. Before the first rendered frame both are the
// current value.
template <class S, class F>
class Interpolator {
public:
    Interpolator() = default;
    Interpolator(const NetworkBehaviourOf<S>& behaviour, F S::*field)
        : _behaviour(&behaviour), _field(field) {}

    bool IsValid() const { return _behaviour != nullptr; }
    Interpolated<F> Get() const {
        const F& now = _behaviour->State().*_field;
        NetworkBehaviour::RenderWords words = _behaviour->RenderState();
        if (words.from.empty()) return {now, now, 0};
        S from;
        S to;
        Load(words.from, from);
        Load(words.to, to);
        return {from.*_field, to.*_field, words.alpha};
    }

private:
    const NetworkBehaviourOf<S>* _behaviour = nullptr;
    F S::*_field = nullptr;
};

template <class S, class F>
Interpolator<S, F> InterpolatorOf(const NetworkBehaviourOf<S>& behaviour, F S::*field) {
    return Interpolator<S, F>(behaviour, field);
}

// A number: straight between the two.
float Lerp(const Interpolated<Float>& value);
// A pose: the position straight between, the yaw the short way round; across a teleport (the
// two counts differ) the newer pose, never a slide between the old place and the new.
struct PoseValue {
    Vec3 position{0};
    float yaw = 0;  // degrees in [0, 360)
    Quat Rotation() const { return math::AngleAxis(yaw, Vec3(0, 1, 0)); }
};
PoseValue Lerp(const Interpolated<Pose>& value);
// Whole numbers, flags, timers and states are not blended.
template <class F>
const F& Discrete(const Interpolated<F>& value) {
    return value.from;
}
}  // namespace net
