/*
 * Builds the built-in shapes, parses meshes from JSON assets, and hands both out through Find as
 * shared const meshes. Generate fills a Mesh through Builder, whose helpers add vertices and the
 * indices that join them; Get keeps one mesh per primitive. Find tries the primitive names first,
 * then a mutex-guarded cache, then the asset file through Parse. Both routes finish with
 * RecalculateBounds, since BoundsRadius reads the stored box and not the vertices.
 */
#include "engine/render/Mesh.hpp"

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/core/Template.hpp"

namespace {
// Atomic so that meshes made on different threads get different ids.
std::atomic<uint64_t> nextMeshId{1};

// Builds triangles and quads whose winding is fixed from the normal they should face, so
// every generator below gets front faces right by construction.
struct Builder {
    Mesh& mesh;

    uint32_t Vertex(const Vec3& p, const Vec3& n, const Vec2& uv) {
        mesh.vertices.push_back({p, n, uv});
        return static_cast<uint32_t>(mesh.vertices.size() - 1);
    }
    void Triangle(uint32_t a, uint32_t b, uint32_t c, const Vec3& facing) {
        const Vec3& pa = mesh.vertices[a].position;
        Vec3 cross = glm::cross(mesh.vertices[b].position - pa, mesh.vertices[c].position - pa);
        // The cross product shows which way a, b, c turn. With a at the origin, b = (1, 0, 0) and
        // c = (0, 1, 0) it is (0, 0, 1); for a facing of (0, 0, -1) the dot product is -1, so b
        // and c are swapped.
        if (glm::dot(cross, facing) < 0) std::swap(b, c);
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }
    // Corners in order around the quad; uvs (0,0) (1,0) (1,1) (0,1) follow them.
    void Quad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& n,
              Vec2 uvScale = {1, 1}) {
        // A quad gets four vertices of its own, so neighbouring faces can have different normals
        // and keep a sharp edge. The split runs from p0 to p2.
        uint32_t a = Vertex(p0, n, {0, 0}), b = Vertex(p1, n, {uvScale.x, 0});
        uint32_t c = Vertex(p2, n, uvScale), d = Vertex(p3, n, {0, uvScale.y});
        Triangle(a, b, c, n);
        Triangle(a, c, d, n);
    }
    // Revolves a profile (radius, height, normal in the radius-height plane) about the y axis.
    struct ProfilePoint {
        float radius, y;
        Vec2 normal;
        float v;
    };
    void Lathe(const std::vector<ProfilePoint>& profile, int slices) {
        uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
        for (const auto& p : profile) {
            // One column more than slices: the last repeats the first position with u = 1 instead
            // of 0, so the texture does not run backwards across the seam.
            for (int j = 0; j <= slices; ++j) {
                float u = float(j) / slices, theta = u * 2 * math::Pi;
                float s = std::sin(theta), c = std::cos(theta);
                Vertex({p.radius * s, p.y, p.radius * c},
                       glm::normalize(Vec3(p.normal.x * s, p.normal.y, p.normal.x * c)), {u, p.v});
            }
        }
        const uint32_t row = slices + 1;
        for (size_t i = 0; i + 1 < profile.size(); ++i) {
            for (int j = 0; j < slices; ++j) {
                // a and b are neighbours on ring i, d and c their partners on ring i + 1. With 24
                // slices a row is 25 vertices, so i = 1, j = 2 gives a = first + 27 and d = first
                // + 52.
                uint32_t a = first + i * row + j, b = a + 1, d = a + row, c = d + 1;
                // Facing: the outward direction at the middle of the patch.
                float theta = (j + 0.5f) / slices * 2 * math::Pi;
                Vec2 n = profile[i].normal + profile[i + 1].normal;
                Vec3 facing(n.x * std::sin(theta), n.y, n.x * std::cos(theta));
                // If the two ring normals cancel out, straight out from the axis gives Triangle a
                // direction to compare with.
                if (glm::length(facing) < 1e-6f) facing = Vec3(std::sin(theta), 0, std::cos(theta));
                // At a pole the ring shrinks to a point and one triangle of the patch has
                // practically no area; that one is left out and the other kept.
                if (glm::length(glm::cross(mesh.vertices[b].position - mesh.vertices[a].position,
                                           mesh.vertices[c].position - mesh.vertices[a].position)) > 1e-9f)
                    Triangle(a, b, c, facing);
                if (glm::length(glm::cross(mesh.vertices[c].position - mesh.vertices[a].position,
                                           mesh.vertices[d].position - mesh.vertices[a].position)) > 1e-9f)
                    Triangle(a, c, d, facing);
            }
        }
    }
    // The rim has its own vertices with the lid's normal, so the edge to a wall stays sharp. The
    // uvs follow a circle of radius 0.5 around the picture's centre.
    void Disc(float radius, float y, const Vec3& n, int slices) {
        uint32_t centre = Vertex({0, y, 0}, n, {0.5f, 0.5f});
        uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
        for (int j = 0; j <= slices; ++j) {
            float theta = float(j) / slices * 2 * math::Pi;
            float s = std::sin(theta), c = std::cos(theta);
            Vertex({radius * s, y, radius * c}, n, {0.5f + 0.5f * s, 0.5f + 0.5f * c});
        }
        for (int j = 0; j < slices; ++j) Triangle(centre, first + j, first + j + 1, n);
    }
};

void Box(Builder& b) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            Vec3 n = axes[axis] * sign;
            // Half edges that span the face: for +x they are (0, 0.5, 0) and (0, 0, 0.5), so the
            // first corner is (0.5, -0.5, -0.5).
            Vec3 u = axes[(axis + 1) % 3] * 0.5f, v = axes[(axis + 2) % 3] * 0.5f;
            if (sign < 0) std::swap(u, v);  // keeps the uvs upright on the far faces
            Vec3 c = n * 0.5f;
            b.Quad(c - u - v, c + u - v, c + u + v, c - u + v, n);
        }
    }
}

// Adds rings + 1 points, both ends included. Angles are degrees above the equator: from 0 to 90
// with 8 rings, i = 4 is 45 degrees, and a radius of 0.5 gives a ring of about 0.354.
void Hemisphere(std::vector<Builder::ProfilePoint>& profile, float centreY, float radius, float from,
                float to, int rings, float vFrom, float vTo) {
    for (int i = 0; i <= rings; ++i) {
        float t = float(i) / rings, phi = (from + (to - from) * t) * math::Deg2Rad;
        profile.push_back({radius * std::cos(phi),
                           centreY + radius * std::sin(phi),
                           {std::cos(phi), std::sin(phi)},
                           vFrom + (vTo - vFrom) * t});
    }
}

std::shared_ptr<Mesh> Generate(Mesh::Primitive primitive) {
    auto mesh = std::make_shared<Mesh>();
    Builder b{*mesh};
    constexpr int slices = 24, rings = 8;
    switch (primitive) {
        case Mesh::Primitive::Box:
            mesh->name = "Box";
            Box(b);
            break;
        case Mesh::Primitive::Sphere: {
            mesh->name = "Sphere";
            std::vector<Builder::ProfilePoint> profile;
            Hemisphere(profile, 0, 0.5f, -90, 90, rings * 2, 0, 1);
            b.Lathe(profile, slices);
            break;
        }
        case Mesh::Primitive::Cylinder:
            mesh->name = "Cylinder";
            // The wall has horizontal normals; the two discs close its ends at y = 1 and y = -1.
            b.Lathe({{0.5f, -1, {1, 0}, 0}, {0.5f, 1, {1, 0}, 1}}, slices);
            b.Disc(0.5f, 1, {0, 1, 0}, slices);
            b.Disc(0.5f, -1, {0, -1, 0}, slices);
            break;
        case Mesh::Primitive::Capsule: {
            mesh->name = "Capsule";
            std::vector<Builder::ProfilePoint> profile;
            Hemisphere(profile, -0.5f, 0.5f, -90, 0, rings, 0, 0.25f);
            // The lower half ends at y = -0.5 and this one starts at 0.5, both at full radius, so
            // Lathe joins those two rings into the straight wall, with v from 0.25 to 0.75. The
            // total height is 2.
            Hemisphere(profile, 0.5f, 0.5f, 0, 90, rings, 0.75f, 1);
            b.Lathe(profile, slices);
            break;
        }
        case Mesh::Primitive::Plane:
            mesh->name = "Plane";
            // Ten by ten units with a single face turned up; the GL backend culls it when seen
            // from below.
            b.Quad({-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}, {0, 1, 0});
            break;
        case Mesh::Primitive::Wedge: {
            mesh->name = "Wedge";
            const float h = 0.5f;
            b.Quad({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, {0, -1, 0});  // bottom
            b.Quad({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});       // back
            b.Quad({-h, -h, -h}, {h, -h, -h}, {h, h, h}, {-h, h, h},
                   glm::normalize(Vec3(0, 1, -1)));  // slope
            for (float x : {-h, h}) {
                Vec3 n(x > 0 ? 1.0f : -1.0f, 0, 0);
                uint32_t p = b.Vertex({x, -h, -h}, n, {0, 0}), q = b.Vertex({x, -h, h}, n, {1, 0}),
                         r = b.Vertex({x, h, h}, n, {1, 1});
                b.Triangle(p, q, r, n);
            }
            break;
        }
    }
    mesh->RecalculateBounds();
    return mesh;
}

struct Cache {
    std::mutex mutex;
    // std::less<> lets find take a string_view without making a string.
    std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> byName;
};
Cache& TheCache() {
    static Cache cache;
    return cache;
}

// A missing key counts as success and leaves out empty; Parse decides which arrays may be absent.
bool ReadFloats(const boost::json::value* v, std::vector<float>& out) {
    if (!v) return true;
    if (!v->is_array()) return false;
    for (const auto& x : v->get_array()) {
        if (!x.is_number()) return false;
        out.push_back(static_cast<float>(x.to_number<double>()));
    }
    return true;
}
}  // namespace

Mesh::Mesh() : _id(nextMeshId++) {}

// Half the box's diagonal: a 1 by 1 by 1 box gives about 0.866.
float Mesh::BoundsRadius() const { return glm::length(boundsMax - boundsMin) * 0.5f; }

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        boundsMin = boundsMax = Vec3(0);
        return;
    }
    // Starts from a real vertex; starting from zero would stretch the box to the origin for a mesh
    // that lies away from it.
    boundsMin = boundsMax = vertices.front().position;
    for (const auto& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

std::shared_ptr<const Mesh> Mesh::Get(Primitive primitive) {
    // Indexed by the enum's value, so the order must follow the enumerators of Primitive. The
    // shapes are all built on the first call, and once even if several threads arrive together.
    static const std::shared_ptr<const Mesh> meshes[] = {
        Generate(Primitive::Box),     Generate(Primitive::Cylinder), Generate(Primitive::Sphere),
        Generate(Primitive::Capsule), Generate(Primitive::Plane),    Generate(Primitive::Wedge)};
    return meshes[static_cast<int>(primitive)];
}

std::shared_ptr<const Mesh> Mesh::Find(std::string_view name, std::string* error) {
    static const std::map<std::string_view, Primitive> primitives = {
        {"Box", Primitive::Box},       {"Cube", Primitive::Box},        {"Cylinder", Primitive::Cylinder},
        {"Sphere", Primitive::Sphere}, {"Capsule", Primitive::Capsule}, {"Plane", Primitive::Plane},
        {"Wedge", Primitive::Wedge}};
    if (auto it = primitives.find(name); it != primitives.end()) return Get(it->second);
    if (name.rfind("meshes/", 0) != 0 || name.find("..") != std::string_view::npos) {
        if (error) *error = "unknown mesh \"" + std::string(name) + "\"";
        return nullptr;
    }
    Cache& cache = TheCache();
    // Held through reading and parsing, so two threads asking for the same file do not both load
    // it.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.byName.find(name); it != cache.byName.end()) return it->second;
    auto text = Assets::ReadText(std::string(name) + ".json");
    if (!text) {
        if (error) *error = "no mesh file " + std::string(name) + ".json";
        return nullptr;
    }
    std::shared_ptr<const Mesh> mesh = Parse(name, *text, error);
    // Failures are not cached, so a later call tries the file again.
    if (mesh) cache.byName.emplace(std::string(name), mesh);
    return mesh;
}

// Does not touch the cache. The winding is kept as the file gives it, unlike the shapes from
// Builder, which turn their triangles to face the normal.
std::shared_ptr<Mesh> Mesh::Parse(std::string_view name, std::string_view json, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<Mesh> {
        if (error) *error = std::string(name) + ": " + why;
        return nullptr;
    };
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(json, ec);
    if (ec || !root.is_object()) return fail("not a JSON object");
    const auto& o = root.get_object();
    std::vector<float> positions, normals, uvs, triangles;
    if (!ReadFloats(o.if_contains("positions"), positions) ||
        !ReadFloats(o.if_contains("normals"), normals) || !ReadFloats(o.if_contains("uvs"), uvs) ||
        !ReadFloats(o.if_contains("triangles"), triangles))
        return fail("\"positions\", \"normals\", \"uvs\" and \"triangles\" are arrays of numbers");
    size_t count = positions.size() / 3;
    if (positions.empty() || positions.size() % 3) return fail("\"positions\" holds x, y, z triples");
    if (!normals.empty() && normals.size() != count * 3)
        return fail("\"normals\" needs one triple per position");
    if (!uvs.empty() && uvs.size() != count * 2) return fail("\"uvs\" needs one pair per position");
    if (triangles.empty() || triangles.size() % 3) return fail("\"triangles\" holds index triples");
    auto mesh = std::make_shared<Mesh>();
    mesh->name = std::string(name);
    mesh->vertices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        mesh->vertices[i].position = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
        if (!normals.empty())
            mesh->vertices[i].normal = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
        if (!uvs.empty()) mesh->vertices[i].uv = {uvs[2 * i], uvs[2 * i + 1]};
    }
    for (float t : triangles) {
        // Indices arrive as floats, so they are checked to be whole and in range: with 4 vertices
        // 3 passes, while 4, -1 and 1.5 fail.
        if (t < 0 || t >= float(count) || t != std::floor(t)) return fail("a triangle index is out of range");
        mesh->indices.push_back(static_cast<uint32_t>(t));
    }
    if (normals.empty()) {
        // Smooth normals from the faces around each vertex.
        for (auto& v : mesh->vertices) v.normal = Vec3(0);
        for (size_t i = 0; i < mesh->indices.size(); i += 3) {
            auto& a = mesh->vertices[mesh->indices[i]];
            auto& b = mesh->vertices[mesh->indices[i + 1]];
            auto& c = mesh->vertices[mesh->indices[i + 2]];
            // Left unnormalised: its length is twice the triangle's area, so large faces weigh
            // more in the sum.
            Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
            a.normal += n;
            b.normal += n;
            c.normal += n;
        }
        // A vertex that no triangle uses, or whose faces cancel out, has a zero sum that cannot be
        // normalised, so its normal points up.
        for (auto& v : mesh->vertices)
            v.normal = glm::length(v.normal) > 0 ? glm::normalize(v.normal) : Vec3(0, 1, 0);
    }
    mesh->RecalculateBounds();
    return mesh;
}
