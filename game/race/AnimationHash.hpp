#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/anim/Animator.hpp"

// The animator triggers the runners and the menu scene fire, each the engine's hash of the
// trigger's name in the runner's controller (assets/anim/Runner.json). Computed at compile time,
// so they are there before anything uses them.
struct AnimationHash {
    static constexpr uint32_t Idle = Animator::StringToHash("Idle");
    static constexpr uint32_t Crouch = Animator::StringToHash("KneelingDown");
    static constexpr uint32_t Running = Animator::StringToHash("Run");
    static constexpr uint32_t Climbing = Animator::StringToHash("Climbing");
    static constexpr uint32_t Rise = Animator::StringToHash("Rise");
    static constexpr uint32_t Jump = Animator::StringToHash("JumpingUp");
    static constexpr uint32_t Landing = Animator::StringToHash("Landing");
    static constexpr uint32_t Sad = Animator::StringToHash("Sad");
    static constexpr uint32_t Dancing = Animator::StringToHash("Dance");
    static constexpr uint32_t Hanging = Animator::StringToHash("Hanging");
    static constexpr uint32_t Idle1 = Animator::StringToHash("Idle1");
    static constexpr uint32_t Idle2 = Animator::StringToHash("Idle2");
    static constexpr uint32_t Idle3 = Animator::StringToHash("Idle3");
    static constexpr uint32_t Idle4 = Animator::StringToHash("Idle4");

    struct Entry {
        std::string_view name;
        uint32_t id;
    };
    // Every trigger with its parameter name, in the order above.
    static const std::array<Entry, 14>& All();
};
