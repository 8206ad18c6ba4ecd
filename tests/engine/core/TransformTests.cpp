/*
 * Checks that a grandchild's world position, direction and matrix stay right whatever changes
 * above it. Each case builds the same small tree, reads the leaf, makes one change to an ancestor
 * and reads the leaf again. Expected values follow from the start, where the leaf is at (1, 0, 0)
 * + (0, 0, 1) = (1, 0, 1) facing +z.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Transform.hpp"

namespace {
// Compares each axis with an absolute tolerance, since rotations leave small rounding errors. The
// checks are not fatal, so one run shows every axis that is off, labelled with its case.
void ExpectNear(const Vec3& actual, const Vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}
}  // namespace

// World values are kept between changes: every way of moving an ancestor or changing the chain of
// parents shows in a grandchild's world place, direction and matrix read just before and after.
TEST(Transform, AGrandchildsWorldPlaceFollowsEveryChangeAboveIt) {
    Application app{PlatformServices{}};
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    Scene& scene = *SceneManager::LoadScene(0);
    struct Case {
        std::string what;
        std::function<void(GameObject& root, GameObject& middle, GameObject& other)> change;
        Vec3 position, forward;
    };
    const Case cases[] = {
        {"the root's local position",
         [](GameObject& r, GameObject&, GameObject&) {
             r.GetTransform().SetLocalPosition({10, 0, 0});
         },
         {11, 0, 1},
         {0, 0, 1}},
        {"the root's world position",
         [](GameObject& r, GameObject&, GameObject&) {
             // The root has no parent, so its world and local positions agree.
             r.GetTransform().SetPosition({0, 5, 0});
         },
         {1, 5, 1},
         {0, 0, 1}},
        {"the middle's local rotation",
         [](GameObject&, GameObject& m, GameObject&) {
             // A quarter turn about y carries the leaf's offset (0, 0, 1) to (1, 0, 0); added to
             // the middle's (1, 0, 0) that is (2, 0, 0).
             m.GetTransform().SetLocalEulerAngles({0, 90, 0});
         },
         {2, 0, 0},
         {1, 0, 0}},
        {"the middle's world rotation",
         [](GameObject&, GameObject& m, GameObject&) {
             m.GetTransform().SetRotation(math::Euler(Vec3(0, 180, 0)));
         },
         {1, 0, -1},
         {0, 0, -1}},
        {"the root's scale",
         [](GameObject& r, GameObject&, GameObject&) {
             // Scale doubles both offsets, but the forward direction keeps length 1.
             r.GetTransform().SetLocalScale({2, 2, 2});
         },
         {2, 0, 2},
         {0, 0, 1}},
        {"the middle moved under another parent",
         [](GameObject&, GameObject& m, GameObject& o) { m.SetParent(&o, false); },
         {1, 0, 101},
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        GameObject* root = GameObject::Create("Root", scene);
        GameObject* other = GameObject::Create("Other", scene);
        // Far from the root, so the reparenting case is unmistakable: the middle keeps its local
        // (1, 0, 0), which puts the leaf at (1, 0, 101).
        other->GetTransform().SetLocalPosition({0, 0, 100});
        GameObject* middle = GameObject::Create("Middle", root);
        middle->GetTransform().SetLocalPosition({1, 0, 0});
        GameObject* leaf = GameObject::Create("Leaf", middle);
        leaf->GetTransform().SetLocalPosition({0, 0, 1});
        // This read matters beyond checking the setup: it makes the transform work out its world
        // values, so any left stale by the change would show below.
        ExpectNear(leaf->GetTransform().Position(), {1, 0, 1}, c.what + ", before");
        ExpectNear(leaf->GetTransform().Forward(), {0, 0, 1}, c.what + ", before");

        c.change(*root, *middle, *other);
        ExpectNear(leaf->GetTransform().Position(), c.position, c.what);
        ExpectNear(leaf->GetTransform().Forward(), c.forward, c.what);
        // Sending the origin through the matrix, with w = 1 so that translation applies, must give
        // the leaf's position.
        ExpectNear(Vec3(leaf->GetTransform().LocalToWorldMatrix() * glm::vec4(0, 0, 0, 1)), c.position,
                   c.what + ", the matrix");
        // After the reparenting case the middle and leaf hang under the other tree, so both trees
        // have to be destroyed.
        GameObject::Destroy(root);
        GameObject::Destroy(other);
        app.RunFrame();
    }
}
