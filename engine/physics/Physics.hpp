#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/math/Math.hpp"

class Collider;
class Scene;

// Bits of layers 0 to 31.
namespace LayerMask {
constexpr uint32_t All = 0xffffffffu;
constexpr uint32_t Of(int layer) { return layer >= 0 && layer < 32 ? 1u << layer : 0u; }
}  // namespace LayerMask

enum class QueryTriggers { Ignore, Collide };

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 0, 0};
    float distance = 0;
};

// Queries into one scene's physics world (null: the active scene's). Each scene has its own
// world, made when its first collider is enabled and dropped with its last; colliders are where
// their objects were when enabled or at the last fixed step.
class Physics {
public:
    // The solid colliders on the mask's layers that the box (half its edge lengths, rotated)
    // touches or contains. Triggers are never returned.
    static std::vector<Collider*> OverlapBox(Scene* scene, const Vec3& center, const Vec3& halfExtents,
                                             const Quat& rotation, uint32_t layerMask = LayerMask::All);
    // Colliders on the mask's layers along the ray, nearest first, written into hits; returns how
    // many were written (no more than the buffer holds).
    static int Raycast(Scene* scene, const Vec3& origin, const Vec3& direction, std::span<RaycastHit> hits,
                       float maxDistance = std::numeric_limits<float>::infinity(),
                       uint32_t layerMask = LayerMask::All, QueryTriggers triggers = QueryTriggers::Ignore);

    // Whether the scene has a world (it has at least one enabled collider).
    static bool HasWorld(const Scene* scene);
    // One step of every scene's world: colliders follow their transforms, bodies move and are
    // written back. The application runs it after each fixed step's FixedUpdate.
    static void Step(float deltaTime);
    static constexpr float Gravity = -9.81f;
};
