/*
 * Checks the built-in meshes for size, winding and normals, and the parser for its handling of
 * good and bad JSON. Meshes come from Mesh::Find by name or from Mesh::Parse as text; both return
 * null on failure and give the reason through an error string.
 */
#include <gtest/gtest.h>

#include "engine/render/Mesh.hpp"

TEST(Mesh, PrimitivesFaceOutwardWithTheirAdvertisedSize) {
    struct Case {
        const char* name;
        Vec3 min, max;
    };
    // Sizes are not all one unit: the cylinder and capsule are 2 tall, and the plane is 10 x 10
    // with no height.
    for (const Case& c :
         {Case{"Box", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
          Case{"Sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
          Case{"Cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
          Case{"Capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}}, Case{"Plane", {-5, 0, -5}, {5, 0, 5}},
          Case{"Wedge", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}}) {
        auto mesh = Mesh::Find(c.name);
        ASSERT_TRUE(mesh) << c.name;
        // Three indices make a triangle; the loop below reads i + 1 and i + 2 and depends on this.
        ASSERT_EQ(mesh->indices.size() % 3, 0u) << c.name;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(mesh->boundsMin[axis], c.min[axis], 1e-4f) << c.name << " axis " << axis;
            EXPECT_NEAR(mesh->boundsMax[axis], c.max[axis], 1e-4f) << c.name << " axis " << axis;
        }
        // Every triangle winds so that its face normal agrees with its vertices' normals and
        // points away from the centre: the renderer culls back faces by winding.
        for (size_t i = 0; i < mesh->indices.size(); i += 3) {
            const MeshVertex& a = mesh->vertices[mesh->indices[i]];
            const MeshVertex& b = mesh->vertices[mesh->indices[i + 1]];
            const MeshVertex& d = mesh->vertices[mesh->indices[i + 2]];
            // The order of the corners decides the sign: (0,0,0), (1,0,0), (0,1,0) gives +z, and
            // swapping the last two gives -z.
            Vec3 face = glm::cross(b.position - a.position, d.position - a.position);
            // Collapsed triangles have a zero cross product, which would make the direction checks
            // below meaningless.
            ASSERT_GT(glm::length(face), 0) << c.name << " triangle " << i / 3 << " is degenerate";
            // Only the sign of the dot product counts, so the sum needs no normalising.
            Vec3 normals = a.normal + b.normal + d.normal;
            EXPECT_GT(glm::dot(face, normals), 0) << c.name << " triangle " << i / 3;
            Vec3 centre = (a.position + b.position + d.position) / 3.0f;
            // The plane is flat, with its triangles level with its centre, so it has no outside to
            // test. For the others 0 is allowed, because a face may pass through the centre of the
            // bounds.
            if (std::string(c.name) != "Plane") {
                EXPECT_GE(glm::dot(face, centre - mesh->BoundsCenter()), 0) << c.name;
            }
        }
    }
    // Two names for one primitive must give the same object, not an equal copy.
    EXPECT_EQ(Mesh::Find("Cube"), Mesh::Find("Box")) << "primitives are shared";
}

TEST(Mesh, AuthoredMeshesAreCheckedBeforeUse) {
    struct Case {
        const char* json;
        const char* error;  // part of the reason; null when the mesh is good
    };
    // The bad cases each break one rule. Three vertices allow indices 0 to 2, so 3 and -1 are out
    // of range; five position numbers are not whole triples; one normal cannot serve three
    // vertices; two indices make no triangle. The last two have the wrong JSON type.
    for (const Case& c : {
             Case{R"({"positions":[0,0,0, 1,0,0, 0,1,0],"triangles":[0,1,2]})", nullptr},
             Case{R"({"positions":[0,0,0, 1,0,0, 0,1,0],"triangles":[0,1,3]})", "out of range"},
             Case{R"({"positions":[0,0,0, 1,0,0, 0,1,0],"triangles":[0,1,-1]})", "out of range"},
             Case{R"({"positions":[0,0,0, 1,0],"triangles":[0,1,2]})", "triples"},
             Case{R"({"positions":[0,0,0, 1,0,0, 0,1,0],"normals":[0,0,1],"triangles":[0,1,2]})", "normals"},
             Case{R"({"positions":[0,0,0, 1,0,0, 0,1,0],"triangles":[0,1]})", "triangles"},
             Case{R"({"positions":"abc","triangles":[0,1,2]})", "arrays"},
             Case{R"([1,2,3])", "JSON object"},
         }) {
        // New for each case, so that a reason from an earlier one cannot satisfy the search below.
        std::string error;
        auto mesh = Mesh::Parse("meshes/Test", c.json, &error);
        if (!c.error) {
            ASSERT_TRUE(mesh) << c.json << ": " << error;
            // Normals left out are made from the faces.
            EXPECT_NEAR(mesh->vertices[0].normal.z, 1, 1e-5f);
        } else {
            EXPECT_FALSE(mesh) << c.json;
            // Looks for a part of the message only, which leaves the rest of its wording free to
            // change.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave: " << error;
        }
    }
    std::string error;
    EXPECT_FALSE(Mesh::Find("Teapot", &error));
    EXPECT_NE(error.find("unknown mesh"), std::string::npos);
    EXPECT_FALSE(Mesh::Find("meshes/../../etc/passwd", &error)) << "mesh names never leave the assets folder";
}
