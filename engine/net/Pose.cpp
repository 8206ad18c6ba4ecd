/*
 * Keeps a pose as whole steps of its accuracy, so the getters return the rounded pose and not the
 * exact one that was set. Declare, Store and Load share one word order: three for position, then
 * yaw, then teleports. A change to one must be made in all three.
 */
#include "engine/net/Pose.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace net {

Pose::Pose(const Vec3& min, const Vec3& max, float positionAccuracy, float yawAccuracy)
    : _accuracy(positionAccuracy), _yawAccuracy(yawAccuracy), _yawSteps(TurnSteps(yawAccuracy)) {
    for (int axis = 0; axis < 3; ++axis) {
        _minStep[axis] = BoundStep(min[axis], positionAccuracy);
        _maxStep[axis] = BoundStep(max[axis], positionAccuracy);
        // The span of each axis must fit the single 32-bit word it travels in.
        assert(_minStep[axis] <= _maxStep[axis] && _maxStep[axis] - _minStep[axis] <= 0xFFFFFFFFll);
    }
    SetPosition(Vec3(0));
}

Vec3 Pose::Position() const {
    return {StepValue(_step[0], _accuracy), StepValue(_step[1], _accuracy), StepValue(_step[2], _accuracy)};
}

void Pose::SetPosition(const Vec3& position) {
    for (int axis = 0; axis < 3; ++axis)
        _step[axis] = QuantiseFloat(position[axis], _accuracy, _minStep[axis], _maxStep[axis]);
}

void Pose::SetYaw(float degrees) { _yawStep = QuantiseAngle(degrees, _yawAccuracy, _yawSteps); }

Quat Pose::Rotation() const { return math::AngleAxis(Yaw(), Vec3(0, 1, 0)); }

void Pose::SetRotation(const Quat& rotation) {
    // Only the heading survives; pitch and roll are dropped. A forward of (1, 0, 0) gives 90
    // degrees, and (0, 0, 1) gives 0.
    Vec3 forward = rotation * Vec3(0, 0, 1);
    SetYaw(std::atan2(forward.x, forward.z) * math::Rad2Deg);
}

void Pose::Teleport(const Vec3& position, float yawDegrees) {
    SetPosition(position);
    SetYaw(yawDegrees);
    // After 15 the count returns to 0, so a jump shows as a changed count, not a larger one.
    _teleports = (_teleports + 1) % TeleportWrap;
}

void Pose::Declare(SchemaBuilder& builder, std::string_view name) const {
    std::string prefix(name);
    uint32_t position[3];
    for (int axis = 0; axis < 3; ++axis)
        position[axis] = static_cast<uint32_t>(_maxStep[axis] - _minStep[axis]);
    builder.AddWords(prefix + ".Position", FieldKind::Position, position,
                     {_minStep[0], _maxStep[0], _minStep[1], _maxStep[1], _minStep[2], _maxStep[2],
                      std::bit_cast<int32_t>(_accuracy)});
    // The schema is given the largest word allowed, one less than the number of steps.
    uint32_t yaw = _yawSteps - 1;
    builder.AddWords(prefix + ".Yaw", FieldKind::Yaw, {&yaw, 1}, {std::bit_cast<int32_t>(_yawAccuracy)});
    uint32_t teleports = TeleportWrap - 1;
    builder.AddWords(prefix + ".Teleports", FieldKind::Teleports, {&teleports, 1}, {});
}

void Pose::Store(uint32_t* words) const {
    // Counted from the box's minimum, so the word is not negative: step 250 with a minimum of
    // -50000 is sent as 50250.
    for (int axis = 0; axis < 3; ++axis) words[axis] = static_cast<uint32_t>(_step[axis] - _minStep[axis]);
    words[3] = _yawStep;
    words[4] = _teleports;
}

void Pose::Load(const uint32_t* words) {
    // Words beyond the box end at its maximum; an unsigned word cannot fall below the minimum.
    for (int axis = 0; axis < 3; ++axis) _step[axis] = std::min(_minStep[axis] + words[axis], _maxStep[axis]);
    _yawStep = words[3] < _yawSteps ? words[3] : 0;
    _teleports = words[4] % TeleportWrap;
}

}  // namespace net
