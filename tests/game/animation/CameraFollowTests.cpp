/*
 * Drives the follow camera in virtual time and checks where it goes, how it turns, how it fits its
 * field of view and which scenery it makes see-through. The tests give the rig an offset and a
 * target, either teleport it or place it by hand, then run frames and read the rig's transform or
 * the walls' material alpha. The offset is set before the target, because a teleporting
 * SetTarget() puts the rig at the goal at once. See-through changes come with physics steps, so
 * those tests run for a stretch of time instead of a single frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "game/core/LevelScene.hpp"
#include "game/race/CameraFollow.hpp"

namespace {
constexpr float FrameTime = 1.0f / 60;

// The camera rig and a target in a scene of their own, in virtual time.
class CameraFollowTest : public ::testing::Test {
protected:
    CameraFollowTest() : app(PlatformServices{}) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        scene = SceneManager::LoadScene(0);
        GameObject* rig = GameObject::Create("Camera", *scene);
        camera = rig->AddComponent<Camera>();
        follow = rig->AddComponent<CameraFollow>();
        target = GameObject::Create("Runner", *scene);
    }
    // Builders are registered through a static call and are not tied to app, so they are cleared
    // here for the next test to start without them.
    ~CameraFollowTest() override { SceneManager::ClearRegistry(); }

    Transform& Rig() const { return follow->GetTransform(); }
    // A box on a layer between the camera and the target, with a renderer to make see-through.
    MeshRenderer* Wall(const char* name, const Vec3& position, const Vec3& size, int layer,
                       bool trigger = false) {
        GameObject* wall = GameObject::Create(name, *scene);
        wall->SetLayer(layer);
        wall->GetTransform().SetPosition(position);
        auto* box = wall->AddComponent<BoxCollider>();
        box->SetSize(size);
        box->SetTrigger(trigger);
        auto* renderer = wall->AddComponent<MeshRenderer>();
        // Three different channels at full alpha, so that a change to the colour as well as to the
        // alpha would show.
        renderer->GetMaterial().color = {0.3f, 0.6f, 0.9f, 1};
        return renderer;
    }
    // A positive angle turns +z towards +x: Yaw(90) faces +x.
    static Quat Yaw(float degrees) { return math::AngleAxis(degrees, Vec3(0, 1, 0)); }

    Application app;
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    CameraFollow* follow = nullptr;
    GameObject* target = nullptr;
};

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance, const std::string& what) {
    EXPECT_LT(glm::length(actual - expected), tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of (" << expected.x
        << ", " << expected.y << ", " << expected.z << ")";
}
}  // namespace

// The angle is fitted on a rig's first frame, so each screen size gets a rig of its own, created
// after the size is set. In the portrait cases it grows with height over width: 63.906 * (2340 /
// 1080) / (960 / 540) is about 77.89. The wide screen is held to the 9:16 value instead of
// shrinking by the same rule.
TEST_F(CameraFollowTest, IsTheRigAndFitsTheFieldOfViewToTheScreenOnItsFirstFrame) {
    EXPECT_EQ(CameraFollow::Instance.Get(), follow);
    struct Case {
        int width, height;
        float fieldOfView;
    };
    auto& screen = static_cast<VirtualScreen&>(Platform::Screen());
    // 9:16 and a taller phone by the rule; a wider screen shows the pillar-boxed portrait view.
    for (const Case& c : {Case{540, 960, 63.906f}, Case{1080, 2340, 77.886f}, Case{1920, 1080, 63.906f}}) {
        screen.width = c.width;
        screen.height = c.height;
        GameObject* rig = GameObject::Create("Another", *scene);
        Camera* fresh = rig->AddComponent<Camera>();
        rig->AddComponent<CameraFollow>();
        EXPECT_FLOAT_EQ(fresh->FieldOfView(), 60) << "before its first frame";
        app.RunFrame(FrameTime);
        EXPECT_NEAR(fresh->FieldOfView(), c.fieldOfView, 1e-3) << c.width << " x " << c.height;
        GameObject::Destroy(rig);
        app.RunFrame(FrameTime);
    }
}

// The goal is the target's position plus the offset turned by the target's rotation. Facing +x,
// (0, 5, -8) turns into (-8, 5, 0), and added to (3, 0, 2) gives (-5, 5, 2).
TEST_F(CameraFollowTest, TheGoalIsTheOffsetTurnedTheWayTheTargetFaces) {
    struct Case {
        const char* facing;
        float yaw;
        Vec3 goal;
    };
    const Vec3 at{3, 0, 2};
    target->GetTransform().SetPosition(at);
    for (const Case& c : {Case{"+z", 0, {3, 5, -6}}, Case{"+x", 90, {-5, 5, 2}}, Case{"-z", 180, {3, 5, 10}},
                          Case{"-x", -90, {11, 5, 2}}}) {
        target->GetTransform().SetRotation(Yaw(c.yaw));
        follow->SetOffset({0, 5, -8}, true);
        follow->SetTarget(target, true);
        // 8 behind the target along its facing and 5 above, looking at it.
        ExpectNear(follow->GoalPosition(), c.goal, 1e-4f, std::string("goal facing ") + c.facing);
        // No frame has run, so the teleport has to move and aim the rig within SetTarget().
        ExpectNear(Rig().Position(), c.goal, 1e-4f, std::string("teleported facing ") + c.facing);
        ExpectNear(Rig().Forward(), glm::normalize(at - c.goal), 1e-4f,
                   std::string("looking, facing ") + c.facing);
    }
}

TEST_F(CameraFollowTest, ApproachesAtMostItsDistanceToTheTargetTimesTheFrameTime) {
    follow->SetOffset({0, 0, -2}, false);  // the goal: (0, 0, -2)
    follow->SetTarget(target, false);
    struct Case {
        const char* name;
        float from, to;
    };
    // 10 away it closes 10 / 60 in a frame, 2.5 away 2.5 / 60; a goal nearer than that is reached.
    for (const Case& c : {Case{"far", -10, -10 + 10 * FrameTime},
                          Case{"near", -2.5f, -2.5f + 2.5f * FrameTime}, Case{"within a step", -2.01f, -2}}) {
        Rig().SetPosition({0, 0, c.from});
        app.RunFrame(FrameTime);
        EXPECT_NEAR(Rig().Position().z, c.to, 1e-4) << c.name;
        EXPECT_NEAR(Rig().Position().x, 0, 1e-6) << c.name;
    }
}

TEST_F(CameraFollowTest, TurnsTowardsTheTargetAtOneRadianASecondOnlyWhenToldTo) {
    for (bool rotate : {false, true}) {
        follow->SetOffset({0, 0, -10}, rotate);
        follow->SetTarget(target, false);
        // This is already the goal, so the frame can change the rotation and nothing else.
        Rig().SetPosition({0, 0, -10});
        Rig().SetRotation(Yaw(90));  // looking along +x, the target straight along +z
        app.RunFrame(FrameTime);
        const Vec3 forward = Rig().Forward();
        // atan2 of the cross and dot products stays exact for an angle as small as 1 / 60 radian
        // and for none at all, where acos could be handed a dot product slightly above 1 and
        // return NaN.
        const float turned =
            std::atan2(glm::length(glm::cross(forward, Vec3(1, 0, 0))), glm::dot(forward, Vec3(1, 0, 0)));
        EXPECT_NEAR(turned, rotate ? FrameTime : 0, 1e-4) << (rotate ? "turning" : "not turning");
        // The angle has no sign, so the direction of the turn needs a check of its own.
        if (rotate) {
            EXPECT_GT(forward.z, 0) << "towards the target";
        }
        EXPECT_NEAR(glm::length(forward), 1, 1e-5);
    }
}

TEST_F(CameraFollowTest, ScenerySolidOnLayer8BetweenCameraAndTargetIsSeeThroughWhileItIsThere) {
    MeshRenderer* wall = Wall("Wall", {0, 1, -5}, {4, 4, 0.5f}, 8);
    MeshRenderer* other = Wall("OtherLayer", {0, 1, -3}, {4, 4, 0.5f}, 0);
    MeshRenderer* trigger = Wall("Trigger", {0, 1, -7}, {4, 4, 0.5f}, 8, true);
    MeshRenderer* close = Wall("AtTheTarget", {0, 1, -0.2f}, {4, 4, 0.2f}, 8);  // within the margin
    // With no height in the offset, the line of sight runs level at y = 1 from z = -10 to z = 0
    // and passes through all four boxes. What keeps three of them opaque is their layer, their
    // trigger flag or their nearness to the target.
    target->GetTransform().SetPosition({0, 1, 0});
    follow->SetOffset({0, 0, -10}, false);
    follow->SetTarget(target, true);
    app.RunFor(0.1, FrameTime);
    EXPECT_EQ(wall->GetMaterial().color, (Color{0.3f, 0.6f, 0.9f, 0.2f})) << "see-through, its colour kept";
    EXPECT_FLOAT_EQ(other->GetMaterial().color.a, 1);
    EXPECT_FLOAT_EQ(trigger->GetMaterial().color.a, 1);
    EXPECT_FLOAT_EQ(close->GetMaterial().color.a, 1);
    ASSERT_EQ(follow->SeeThroughRenderers().size(), 1u);

    // Out of the way, it is opaque again from the next physics step on.
    wall->GetTransform().SetPosition({10, 1, -5});
    app.RunFor(0.1, FrameTime);
    EXPECT_FLOAT_EQ(wall->GetMaterial().color.a, 1);
    EXPECT_TRUE(follow->SeeThroughRenderers().empty());

    // A target closer than the margin makes nothing see-through.
    wall->GetTransform().SetPosition({0, 1, -0.2f});
    follow->SetOffset({0, 0, -0.4f}, false);
    // Without the teleport the camera would still be about 9 units away after 0.1 seconds, as it
    // closes no more than a sixtieth of its distance in a frame, and the short range would go
    // untested.
    follow->Teleport();
    app.RunFor(0.1, FrameTime);
    EXPECT_FLOAT_EQ(wall->GetMaterial().color.a, 1);
    EXPECT_FLOAT_EQ(close->GetMaterial().color.a, 1);
}

TEST_F(CameraFollowTest, ARaceSceneThatGoesClearsTheTargetAndShowsWhatWasSeeThrough) {
    MeshRenderer* wall = Wall("Wall", {0, 1, -5}, {4, 4, 0.5f}, 8);
    target->GetTransform().SetPosition({0, 1, 0});
    follow->SetOffset({0, 0, -10}, false);
    follow->SetTarget(target, true);
    app.RunFor(0.1, FrameTime);
    // The wall has to be see-through first, or finding it opaque at the end would prove nothing.
    ASSERT_FLOAT_EQ(wall->GetMaterial().color.a, CameraFollow::SeeThroughAlpha);

    GameObject* level = GameObject::Create("Level", *scene);
    // The component is disabled but still destroyed with its object, and that destruction is what
    // has to reach the camera. The wall stays where it was, so it turns opaque because the target
    // is gone, not because the view is clear.
    level->AddComponent<LevelScene>()->SetEnabled(false);  // its camera set-up is not what is looked at
    GameObject::Destroy(level);
    app.RunFrame(FrameTime);
    EXPECT_EQ(follow->Target(), nullptr);
    EXPECT_FLOAT_EQ(wall->GetMaterial().color.a, 1);
    EXPECT_TRUE(follow->SeeThroughRenderers().empty());
}
