/*
 * Checks how colliders and rigid bodies follow, and drive, their objects' transforms. Each test
 * places objects in the fixture's scene, advances physics with FixedSteps, and then reads
 * transforms or asks overlap and raycast queries. Expected positions come from the shapes' sizes
 * and from the integrator's step sums, so they depend on the fixed time step. Tables of cases
 * reuse one scene, which is why each case destroys its objects and steps once more before the
 * next.
 */
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/World.hpp"
#include "tests/engine/physics/PhysicsFixture.hpp"

namespace {

// Probes with a tiny box in place of a point, so test points keep a margin of at least 0.1 from a
// collider's faces.
bool Touches(Scene* scene, const Vec3& point) {
    return !Physics::OverlapBox(scene, point, {0.05f, 0.05f, 0.05f}, Quat(1, 0, 0, 0)).empty();
}

// After the move and one step, touched must lie inside the collider and clear outside it. The
// clear point is there to catch a shape left behind at its old place or size.
struct FollowCase {
    const char* name;
    std::function<void(GameObject& box, GameObject& parent)> move;
    Vec3 touched;
    Vec3 clear;
};

TEST_F(PhysicsTest, AColliderFollowsItsObjectAtTheNextFixedStep) {
    const FollowCase cases[] = {
        {"moved",
         [](GameObject& o, GameObject&) {
             o.GetTransform().SetPosition({10, 0, 0});
         },
         {10, 0, 0},
         {0, 0, 0}},
        {"stretched",
         [](GameObject& o, GameObject&) {
             // The box is 1 deep, so a scale of 4 makes it reach z = 2: 1.9 is inside and 2.2
             // outside.
             o.GetTransform().SetLocalScale({1, 1, 4});
         },
         {0, 0, 1.9f},
         {0, 0, 2.2f}},
        {"turned",
         [](GameObject& o, GameObject&) { o.GetTransform().SetRotation(AboutY(90)); },
         {0, 0, 1.8f},
         {1.8f, 0, 0}},
        {"its parent moved",
         [](GameObject&, GameObject& p) {
             p.GetTransform().SetPosition({0, 5, 0});
         },
         {0, 5, 0},
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* parent = GameObject::Create("Parent", *scene);
        GameObject* object = GameObject::Create("Box", parent);
        object->AddComponent<BoxCollider>()->SetSize({4, 1, 1});
        // No step has run yet: a new collider can be met as soon as it is added.
        ASSERT_TRUE(Touches(scene, {1.8f, 0, 0}));
        c.move(*object, *parent);
        FixedSteps(1);
        EXPECT_TRUE(Touches(scene, c.touched));
        EXPECT_FALSE(Touches(scene, c.clear));
        GameObject::Destroy(parent);
        // Without this clean-up the turned box would still cover the origin, which the next case
        // expects to be clear.
        FixedSteps(1);
    }
}

// A behaviour that moves a collider in a tick and asks at once (the race's obstacles) must not
// wait for the next fixed step to be met there.
TEST_F(PhysicsTest, ASyncedColliderIsMetWhereItsObjectIsBeforeTheNextStep) {
    GameObject* parent = GameObject::Create("Parent", *scene);
    GameObject* object = GameObject::Create("Box", parent);
    BoxCollider* box = object->AddComponent<BoxCollider>();
    box->SetSize({4, 1, 1});
    FixedSteps(1);
    parent->GetTransform().SetPosition({0, 5, 0});
    // Parent and child both change, so the sync has to use the combined pose: centre at y = 5,
    // with the long side now along z.
    object->GetTransform().SetLocalRotation(AboutY(90));
    EXPECT_TRUE(Touches(scene, {1.8f, 0, 0})) << "unsynced, it stays where the last step put it";
    box->SyncTransform();
    EXPECT_FALSE(Touches(scene, {1.8f, 0, 0}));
    EXPECT_TRUE(Touches(scene, {0, 5, 1.8f}));
    EXPECT_FALSE(Touches(scene, {1.8f, 5, 0}));
    // The scale acts along the box's own x, which now points along z: the length goes from 4 to 1,
    // so it reaches 0.5 from the centre.
    object->GetTransform().SetLocalScale({0.25f, 1, 1});
    box->SyncTransform();
    EXPECT_FALSE(Touches(scene, {0, 5, 1.8f})) << "a new scale rebuilds the shape at once";
    EXPECT_TRUE(Touches(scene, {0, 5, 0.4f}));
}

// The resting height is that of the object's origin, which differs from the shape's centre when
// the collider is offset.
struct LandingCase {
    const char* name;
    std::function<void(GameObject&)> shape;
    float restingHeight;
};

// The ground's top is at y = 0.5; each shape is one unit tall as it falls.
TEST_F(PhysicsTest, AFallingBodyLandsOnTheGround) {
    Box("Ground", {0, 0, 0}, {20, 1, 20});
    const LandingCase cases[] = {
        {"sphere", [](GameObject& o) { o.AddComponent<SphereCollider>(); }, 1.0f},
        {"box", [](GameObject& o) { o.AddComponent<BoxCollider>(); }, 1.0f},
        {"capsule lying along x",
         [](GameObject& o) {
             auto* capsule = o.AddComponent<CapsuleCollider>();
             capsule->SetDirection(CapsuleDirection::X);
         },
         1.0f},
        {"sphere off centre",
         [](GameObject& o) {
             // The sphere's centre hangs 0.5 below the object, so when it rests at y = 1 the
             // object is at 1.5.
             o.AddComponent<SphereCollider>()->SetCenter({0, -0.5f, 0});
         },
         1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* o = GameObject::Create("Faller", *scene);
        o->GetTransform().SetPosition({0, 5, 0});
        c.shape(*o);
        auto* body = o->AddComponent<RigidBody>();
        // Half a second of free fall: x = g dt^2 n(n+1)/2 with the integrator's steps.
        FixedSteps(25);
        const float dt = Time::FixedDeltaTime();
        // Gravity is negative along y, hence the plus. The integrator updates velocity before
        // position, so 25 steps of 0.02 s fall 0.13 times gravity, where the exact half second
        // would give 0.125.
        EXPECT_NEAR(o->GetTransform().Position().y, 5 + Physics::Gravity * dt * dt * 25 * 26 / 2, 0.02f);
        EXPECT_NEAR(body->Velocity().y, Physics::Gravity * dt * 25, 0.02f);
        // Three more seconds, enough to land and come to rest.
        FixedSteps(150);
        EXPECT_NEAR(o->GetTransform().Position().y, c.restingHeight, 0.05f);
        EXPECT_NEAR(body->Velocity().y, 0, 0.05f);
        GameObject::Destroy(o);
        FixedSteps(1);
    }
}

TEST_F(PhysicsTest, ATriggerDoesNotHoldAFallingBody) {
    Box("Ground", {0, 0, 0}, {20, 1, 20})->SetTrigger(true);
    auto* ball = Add<SphereCollider>("Ball", {0, 3, 0});
    ball->GetGameObject().AddComponent<RigidBody>();
    FixedSteps(60);
    // A solid ground would stop the ball at y = 1; below -1 it has passed the slab's underside at
    // -0.5.
    EXPECT_LT(ball->GetTransform().Position().y, -1);
}

TEST_F(PhysicsTest, AKinematicBodyStaysWhereItsObjectIsUntilSwitchedOff) {
    auto* o = Add<SphereCollider>("Ball", {0, 5, 0})->GetGameObject().AddComponent<RigidBody>();
    o->SetKinematic(true);
    FixedSteps(10);
    EXPECT_EQ(o->GetTransform().Position(), Vec3(0, 5, 0));
    // Moving the object by hand must hold as well: the body takes the new place and doesn't pull
    // the object back.
    o->GetTransform().SetPosition({0, 6, 0});
    FixedSteps(10);
    EXPECT_EQ(o->GetTransform().Position(), Vec3(0, 6, 0));
    o->SetKinematic(false);
    FixedSteps(10);
    // Ten steps of fall from 6 come to about 0.2, so the limit of 5.9 needs only that gravity has
    // taken hold.
    EXPECT_LT(o->GetTransform().Position().y, 5.9f);
}

TEST_F(PhysicsTest, ABodyWithoutGravityKeepsItsVelocity) {
    auto* body = Add<SphereCollider>("Ball", {0, 5, 0})->GetGameObject().AddComponent<RigidBody>();
    body->SetUseGravity(false);
    body->SetVelocity({2, 0, 0});
    FixedSteps(50);  // one second
    EXPECT_NEAR(body->GetTransform().Position().x, 2, 0.01f);
    EXPECT_NEAR(body->GetTransform().Position().y, 5, 0.01f);
    // Placed by hand, it carries on from there.
    body->GetTransform().SetPosition({-10, 5, 0});
    // Placing the object changes its position but not its velocity: another second at 2 a second
    // leads from -10 to -8.
    FixedSteps(50);
    EXPECT_NEAR(body->GetTransform().Position().x, -8, 0.01f);
}

TEST_F(PhysicsTest, EachSceneHasItsOwnWorld) {
    Scene& race = World::Current().CreateScene(2, "Race");
    Box("Menu ground", {0, 0, 0}, {20, 1, 20});
    // Both boxes sit at the origin of their own scenes, so a query that crossed scenes would
    // return two names.
    auto* raceBox = Add<BoxCollider>("Race box", {0, 0, 0}, 0, &race);
    EXPECT_TRUE(Physics::HasWorld(scene));
    EXPECT_TRUE(Physics::HasWorld(&race));

    EXPECT_EQ(Names(Physics::OverlapBox(scene, {0, 0, 0}, {1, 1, 1}, Quat(1, 0, 0, 0))),
              std::vector<std::string>{"Menu ground"});
    EXPECT_EQ(Names(Physics::OverlapBox(&race, {0, 0, 0}, {1, 1, 1}, Quat(1, 0, 0, 0))),
              std::vector<std::string>{"Race box"});
    std::array<RaycastHit, 4> hits;
    // The call returns how many entries it filled, so only hits[0] may be read here.
    ASSERT_EQ(Physics::Raycast(&race, {0, 5, 0}, {0, -1, 0}, hits), 1);
    EXPECT_EQ(hits[0].collider, raceBox);

    // A body of the race falls through the menu's ground.
    auto* faller = Add<SphereCollider>("Faller", {5, 3, 0}, 0, &race);
    faller->GetGameObject().AddComponent<RigidBody>();
    FixedSteps(60);
    EXPECT_LT(faller->GetTransform().Position().y, -1);

    GameObject::Destroy(&raceBox->GetGameObject());
    GameObject::Destroy(&faller->GetGameObject());
    FixedSteps(1);
    // A scene's world goes after its last physics object is destroyed and a step has run; the
    // other scene's world, which still has its ground, stays.
    EXPECT_FALSE(Physics::HasWorld(&race));
    EXPECT_TRUE(Physics::HasWorld(scene));
}

}  // namespace
