#pragma once
#include <cstdint>
#include <string_view>

namespace anim {
// The animator's 32-bit hash of a name (a trigger, a state, "Base Layer.Run"): FNV-1a over the
// name's bytes, so every peer and every build gives the same number, and a constant can be
// computed at compile time.
constexpr uint32_t Hash(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}
}  // namespace anim
