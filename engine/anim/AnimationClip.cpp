/*
 * Turns played seconds into a clip time and a clip time into an offset from the rest pose.
 * ClipTime wraps or holds the time, then Sample finds the keys around it and mixes them through
 * Offset::Blend. Nothing here changes the clip, so several animators can read one.
 */
#include "engine/anim/AnimationClip.hpp"

#include <algorithm>
#include <cmath>

namespace anim {

Offset Offset::Rest(Property property) {
    Offset rest;
    if (property == Property::Scale) rest.vector = Vec3(1, 1, 1);
    return rest;
}

Offset Offset::Blend(Property property, const Offset& a, const Offset& b, float weight) {
    Offset out;
    if (property == Property::Rotation)
        out.rotation = glm::slerp(a.rotation, b.rotation, weight);
    else
        out.vector = a.vector + (b.vector - a.vector) * weight;
    return out;
}

AnimationClip::AnimationClip(std::string name, float length, bool loop, bool smooth,
                             std::vector<Curve> curves)
    : _name(std::move(name)), _length(length), _loop(loop), _smooth(smooth), _curves(std::move(curves)) {}

float AnimationClip::ClipTime(double seconds) const {
    if (seconds <= 0) return 0;
    if (!_loop) return static_cast<float>(std::min<double>(seconds, _length));
    return static_cast<float>(std::fmod(seconds, static_cast<double>(_length)));
}

// The curve needs at least one key, since the first and last are read unchecked.
Offset AnimationClip::Sample(const Curve& curve, float time) const {
    const auto& times = curve.times;
    const bool rotation = curve.property == Property::Rotation;
    auto key = [&](size_t i) {
        Offset o;
        if (rotation)
            o.rotation = curve.rotations[i];
        else
            o.vector = curve.vectors[i];
        return o;
    };
    const size_t lastKey = times.size() - 1;
    if (time < times.front() || time >= times.back()) {
        // A looping clip comes back round from its last key to its first; another holds its ends.
        if (!_loop || lastKey == 0) return key(time < times.front() ? 0 : lastKey);
        // The gap runs over the clip's end. With length 2 and keys at 0.5 and 1.5 it spans 1
        // second: time 1.75 is 0.25 into it, and time 0.25 is 0.75.
        const float span = _length - times.back() + times.front();
        const float since = time >= times.back() ? time - times.back() : time + _length - times.back();
        float u = span > 0 ? std::clamp(since / span, 0.0f, 1.0f) : 1;
        if (_smooth) u = u * u * (3 - 2 * u);
        return Offset::Blend(curve.property, key(lastKey), key(0), u);
    }
    // Time now lies from the first key up to, but not at, the last, so both neighbours exist. With
    // keys at 0 and 1, time 0.25 gives u 0.25, eased to about 0.156.
    const size_t next =
        static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
    const size_t last = next - 1;
    const float span = times[next] - times[last];
    float u = span > 0 ? (time - times[last]) / span : 1;
    if (_smooth) u = u * u * (3 - 2 * u);
    return Offset::Blend(curve.property, key(last), key(next), u);
}

}  // namespace anim
