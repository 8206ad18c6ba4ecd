/*
 * Builds objects from JSON templates and checks that collider and body fields arrive both in the
 * components and in the physics world. The text goes through Assets::Parse and Instantiate; the
 * results are then read through getters and probed with small overlap boxes.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Template.hpp"
#include "engine/physics/PhysicsComponents.hpp"
#include "tests/engine/physics/PhysicsFixture.hpp"
#include "tests/support/Components.hpp"

// The templates below name physics components by type, so their registration is handed over here.
RACER_TEST_COMPONENTS(RegisterPhysicsComponents);

namespace {

// The box spans y 0.5 to 1.5 and the capsule z 2.5 to 5.5. The child at y = 6 stays clear of the
// probes.
constexpr const char* PieceJson = R"({
  "name": "Piece", "layer": 5, "position": [0, 0, 0],
  "components": [
    {"type": "BoxCollider", "size": [2, 1, 2], "center": [0, 1, 0]},
    {"type": "SphereCollider", "radius": 0.25, "isTrigger": true},
    {"type": "CapsuleCollider", "radius": 0.3, "height": 3, "direction": "Z", "center": [0, 0, 4]}
  ],
  "children": [
    {"name": "Body", "position": [0, 6, 0],
     "components": [{"type": "SphereCollider"}, {"type": "RigidBody", "mass": 2, "isKinematic": true}]}
  ]
})";

TEST_F(PhysicsTest, ATemplateAuthorsColliders) {
    GameObject* piece = Instantiate(*Assets::Parse("tests/physics", PieceJson));
    auto* box = piece->GetComponent<BoxCollider>();
    auto* sphere = piece->GetComponent<SphereCollider>();
    auto* capsule = piece->GetComponent<CapsuleCollider>();
    // Stops here if a component is absent, as the lines below dereference all three.
    ASSERT_TRUE(box && sphere && capsule);
    EXPECT_EQ(box->Size(), Vec3(2, 1, 2));
    EXPECT_EQ(box->Center(), Vec3(0, 1, 0));
    EXPECT_EQ(box->Layer(), 5);
    EXPECT_FALSE(box->IsTrigger());
    EXPECT_TRUE(sphere->IsTrigger());
    EXPECT_EQ(sphere->Radius(), 0.25f);
    EXPECT_EQ(capsule->Direction(), CapsuleDirection::Z);
    EXPECT_EQ(capsule->Height(), 3.0f);
    auto* body = piece->Find("Body")->GetComponent<RigidBody>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Mass(), 2.0f);
    EXPECT_TRUE(body->IsKinematic());

    // The box sits on its centre, on layer 5; the capsule runs along z around its own centre.
    const Quat none(1, 0, 0, 0);
    // At the object's origin the box would end at y = 0.5, and this probe would miss it.
    EXPECT_EQ(Names(Physics::OverlapBox(scene, {0, 1.4f, 0}, {0.05f, 0.05f, 0.05f}, none, LayerMask::Of(5))),
              std::vector<std::string>{"Piece"});
    EXPECT_TRUE(
        Physics::OverlapBox(scene, {0, 1.4f, 0}, {0.05f, 0.05f, 0.05f}, none, LayerMask::Of(0)).empty());
    // Height includes the rounded ends: 4 + 3 / 2 = 5.5, so 5.4 touches and 5.6 misses. Along
    // another axis the capsule would reach only z = 4.3.
    EXPECT_EQ(Physics::OverlapBox(scene, {0, 0, 5.4f}, {0.05f, 0.05f, 0.05f}, none).size(), 1u);
    EXPECT_TRUE(Physics::OverlapBox(scene, {0, 0, 5.6f}, {0.05f, 0.05f, 0.05f}, none).empty());
}

// An unknown key must raise an error rather than leave the box at its default size. Parsing and
// instantiating are both inside the check, so either may throw.
TEST_F(PhysicsTest, AMistypedColliderFieldFailsTheTemplate) {
    const char* json = R"({"name": "Piece", "components": [{"type": "BoxCollider", "sise": [1, 1, 1]}]})";
    EXPECT_THROW(Instantiate(*Assets::Parse("tests/physics", json)), AssetError);
}

}  // namespace
