/*
 * Blends a Float or Pose field between its two states by alpha, clamped to 0..1 so a frame outside
 * the pair shows the nearer state.
 */
#include "engine/net/Interpolator.hpp"

#include <algorithm>

namespace net {

float Lerp(const Interpolated<Float>& value) {
    float alpha = std::clamp(value.alpha, 0.0f, 1.0f);
    return value.from.Value() + (value.to.Value() - value.from.Value()) * alpha;
}

PoseValue Lerp(const Interpolated<Pose>& value) {
    if (value.from.Teleports() != value.to.Teleports()) return {value.to.Position(), value.to.Yaw()};
    float alpha = std::clamp(value.alpha, 0.0f, 1.0f);
    Vec3 from = value.from.Position();
    Vec3 position = from + (value.to.Position() - from) * alpha;
    float yaw = math::Repeat(math::LerpAngle(value.from.Yaw(), value.to.Yaw(), alpha), 360.0f);
    // Keeps a result of exactly 360 out of the half-open range PoseValue declares.
    if (yaw >= 360.0f) yaw -= 360.0f;
    return {position, yaw};
}

}  // namespace net
