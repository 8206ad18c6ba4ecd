/*
 * Builds the character's pose anew each frame from the rest pose recorded in Awake, so that
 * offsets never add up from frame to frame. Breathing has its own clock and goes on beneath every
 * move; SetTrigger restarts only the clock of the move, and Update falls back to "Idle1" when a
 * hop or look has run its time.
 */
#include "game/ui/components/CharacterIdle.hpp"

#include <cmath>

#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"

namespace {
constexpr float Pi = 3.14159265f;
constexpr float BreathDepth = 0.025f;
constexpr float HopHeight = 0.35f;
constexpr float LookDegrees = 25;
}  // namespace

void CharacterIdle::Awake() {
    _restPosition = GetTransform().LocalPosition();
    _restScale = GetTransform().LocalScale();
    _restEuler = GetTransform().LocalEulerAngles();
}

void CharacterIdle::SetTrigger(std::string_view name) {
    if (name != "Idle1" && name != "Idle2" && name != "Idle3") return;
    _playing = std::string(name);
    _time = 0;
    ++_triggers;
}

void CharacterIdle::Update() {
    const float dt = Time::DeltaTime();
    _time += dt;
    _breath = std::fmod(_breath + dt, BreathSeconds);
    const float breath = std::sin(2 * Pi * _breath / BreathSeconds);
    Vec3 position = _restPosition;
    Vec3 euler = _restEuler;
    Vec3 scale = _restScale;
    scale.y *= 1 + BreathDepth * breath;
    // The width shrinks by half as much as the height grows, which nearly keeps the volume: at
    // full breath 1.025 high and 0.9875 wide and deep.
    scale.x *= 1 - 0.5f * BreathDepth * breath;
    scale.z *= 1 - 0.5f * BreathDepth * breath;
    if (_playing == "Idle2") {
        if (_time >= HopSeconds) {
            _playing = "Idle1";
        } else {
            // Half a sine wave: up to 0.35 at 0.3 s and back to the ground at 0.6 s.
            position.y += HopHeight * std::sin(Pi * _time / HopSeconds);
        }
    } else if (_playing == "Idle3") {
        if (_time >= LookSeconds) {
            _playing = "Idle1";
        } else {
            // A full sine wave: 25 degrees to one side at 0.4 s, to the other at 1.2 s, and back
            // to rest at 1.6 s.
            euler.y += LookDegrees * std::sin(2 * Pi * _time / LookSeconds);
        }
    }
    GetTransform().SetLocalPosition(position);
    GetTransform().SetLocalEulerAngles(euler);
    GetTransform().SetLocalScale(scale);
}
