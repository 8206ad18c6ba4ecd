#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.hpp"

struct MeshVertex {
    Vec3 position{0, 0, 0};
    Vec3 normal{0, 1, 0};
    Vec2 uv{0, 0};
};

// Triangles in the object's own space. Front faces wind so that the cross product of
// (b - a) and (c - a) points out of the shape. Meshes are immutable once built, so renderers
// share them and the GL backend uploads each one once.
class Mesh {
public:
    enum class Primitive { Box, Cylinder, Sphere, Capsule, Plane, Wedge };

    std::string name;
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    Vec3 boundsMin{0, 0, 0};
    Vec3 boundsMax{0, 0, 0};

    uint64_t Id() const { return _id; }
    Vec3 BoundsCenter() const { return (boundsMin + boundsMax) * 0.5f; }
    float BoundsRadius() const;
    void RecalculateBounds();

    // The game engine's usual primitives: a unit box, a sphere and a cylinder of diameter 1
    // (the cylinder 2 high), a capsule 2 high, a 10 x 10 plane facing up, and a unit wedge
    // whose slope rises towards +z.
    static std::shared_ptr<const Mesh> Get(Primitive primitive);
    // "Box", "Cube", "Cylinder", "Sphere", "Capsule", "Plane", "Wedge", or an authored mesh
    // "meshes/Name" (assets/meshes/Name.json: "positions", "normals", "uvs", "triangles").
    // Null with a reason when the name is neither.
    static std::shared_ptr<const Mesh> Find(std::string_view name, std::string* error = nullptr);
    // An authored mesh from its JSON text; null with a reason when it does not hold one.
    static std::shared_ptr<Mesh> Parse(std::string_view name, std::string_view json, std::string* error);

    Mesh();

private:
    uint64_t _id;
};
