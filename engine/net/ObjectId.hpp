#pragma once
#include <compare>
#include <cstdint>
#include <functional>

#include "engine/net/PlayerIndex.hpp"

namespace net {
class BitReader;
class BitWriter;

// The session-wide name of a networked object. A spawned object is (creator << 24) | counter,
// so a peer names its objects without asking anyone; a scene object has creator 0 and a counter
// from its place in the scene (1 for the first), so every peer that loads the scene names it the
// same. 0 names nothing.
struct ObjectId {
    static constexpr uint32_t MaxCounter = 0xFFFFFF;

    uint32_t raw = 0;

    static ObjectId Spawned(PlayerIndex creator, uint32_t counter);
    // The scene's networked objects in their scene order, from 0.
    static ObjectId SceneObject(uint32_t order);

    PlayerIndex Creator() const { return static_cast<PlayerIndex>(raw >> 24); }
    uint32_t Counter() const { return raw & MaxCounter; }
    bool IsValid() const { return raw != 0; }
    bool IsSceneObject() const { return IsValid() && Creator() == NoPlayer; }
    auto operator<=>(const ObjectId&) const = default;

    // On the wire: the creator in 3 bits, then the counter as a varint, so the ids of a small
    // session cost one or two bytes.
    void WireWrite(BitWriter& out) const;
    // Null, or why the bits are not an id.
    const char* WireRead(BitReader& in);
};
}  // namespace net

template <>
struct std::hash<net::ObjectId> {
    size_t operator()(net::ObjectId id) const noexcept { return std::hash<uint32_t>()(id.raw); }
};
