#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/math/Math.hpp"
#include "engine/net/Quantise.hpp"
#include "engine/net/Schema.hpp"

namespace net {
// An object's networked pose: a position inside a box to a given accuracy, a yaw in degrees
// (the game's objects turn only about +y), and a count of teleports so that a view never slides
// across a jump. It travels as three fields (position, yaw, teleports), so a runner that only
// turns sends only its yaw.
class Pose {
public:
    static constexpr size_t WordCount = 5;
    static constexpr uint32_t TeleportWrap = 16;

    Pose(const Vec3& min, const Vec3& max, float positionAccuracy, float yawAccuracy = 1.0f);

    Vec3 Position() const;
    void SetPosition(const Vec3& position);
    // Degrees in [0, 360).
    float Yaw() const { return StepValue(_yawStep, _yawAccuracy); }
    void SetYaw(float degrees);
    Quat Rotation() const;
    // The yaw of the rotation's forward direction.
    void SetRotation(const Quat& rotation);
    // Moves there at once: views show the new pose without sliding from the old one.
    void Teleport(const Vec3& position, float yawDegrees);
    uint32_t Teleports() const { return _teleports; }

    void Declare(SchemaBuilder& builder, std::string_view name) const;
    void Store(uint32_t* words) const;
    void Load(const uint32_t* words);

private:
    std::array<int64_t, 3> _minStep, _maxStep, _step{};
    float _accuracy, _yawAccuracy;
    uint32_t _yawSteps;
    uint32_t _yawStep = 0;
    uint32_t _teleports = 0;
};
}  // namespace net
