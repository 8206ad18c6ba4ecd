/*
 * Checks how a scene is turned into what the renderer draws: projection to the screen, culling,
 * draw order, background, sun, and renderers read from JSON. The fixture loads an empty scene,
 * adds a camera and runs one frame. Tests then change objects and call BuildSceneView, whose
 * result must be built again after a change. Its list entries point at the renderers' own
 * materials, which is how the tests tell them apart.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/SceneView.hpp"

namespace {
class SceneViewTest : public ::testing::Test {
protected:
    // The builder has to be registered under index 0 before LoadScene(0) asks for it. It adds
    // nothing, so a test's scene holds just this camera and what the test adds.
    SceneViewTest() : app(PlatformServices{}) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        camera = GameObject::Create("Camera")->AddComponent<Camera>();
        app.RunFrame();
    }
    // The mesh name also names the object. The renderer is returned so that a test can change it
    // further or compare its material's address with the view's.
    MeshRenderer* Add(const char* mesh, Vec3 at, Color color = Color::White()) {
        auto* r = GameObject::Create(mesh)->AddComponent<MeshRenderer>();
        r->SetMesh(Mesh::Find(mesh));
        r->GetMaterial().color = color;
        r->GetTransform().SetPosition(at);
        return r;
    }
    Application app;
    Camera* camera = nullptr;
};
}  // namespace

TEST_F(SceneViewTest, TheLevelCameraLooksDownAtTheCourseAhead) {
    // The race level's camera: high above and behind, tilted 45 degrees down.
    camera->GetTransform().SetPosition({0, 35, -10});
    // Tilted 45 degrees, the view axis drops as fast as it goes forward: from height 35 at z -10
    // it meets the ground at z 25, which must land in the middle of the 540 x 960 screen.
    camera->GetTransform().SetRotation(math::Euler({45, 0, 0}));
    camera->SetFarClipPlane(100);
    Vec3 ahead = camera->WorldToScreenPoint({0, 0, 25}, 540, 960);
    EXPECT_NEAR(ahead.x, 270, 0.5f);
    EXPECT_NEAR(ahead.y, 480, 0.5f) << "the point 35 ahead and 35 below lies on the view's axis";
    EXPECT_NEAR(ahead.z, 35 * std::sqrt(2.0f), 1e-3f);
    Vec3 right = camera->WorldToScreenPoint({5, 0, 25}, 540, 960);
    EXPECT_GT(right.x, 270) << "+x is to the right on screen";
    // This point is 25 ahead but 35 below, so it lies under the 45 degree axis.
    Vec3 nearer = camera->WorldToScreenPoint({0, 0, 15}, 540, 960);
    EXPECT_LT(nearer.y, 480) << "nearer ground is lower on screen";
}

TEST_F(SceneViewTest, OpaqueFrontToBackThenSeeThroughBackToFront) {
    // From z -10 the opaque pair is 30 and 15 away, and farGlass, forced and nearGlass are 40, 20
    // and 10 away. Neither expected order matches the order of adding, so a missing sort shows.
    camera->GetTransform().SetPosition({0, 0, -10});
    auto* farOpaque = Add("Box", {0, 0, 20});
    auto* nearOpaque = Add("Sphere", {0, 0, 5});
    auto* farGlass = Add("Box", {1, 0, 30}, {0, 0, 1, 0.5f});
    auto* nearGlass = Add("Box", {-1, 0, 0}, {0, 0, 1, 0.5f});
    auto* forced = Add("Box", {0, 1, 10});
    // Its alpha is still 1, so the flag alone must put it in the second list.
    forced->GetMaterial().transparent = true;
    Add("Box", {0, 0, -20});                   // behind the camera
    Add("Box", {0, 0, 2000});                  // beyond the far plane
    Add("Box", {0, 0, 5}, {1, 1, 1, 0});       // fully transparent
    Add("Box", {0, 0, 5})->SetEnabled(false);  // switched off
    Add("Box", {0, 0, 5})->GetGameObject().SetActive(false);

    SceneView view = BuildSceneView(540.0f / 960);
    ASSERT_TRUE(view.hasCamera);
    ASSERT_EQ(view.opaque.size(), 2u);
    EXPECT_EQ(view.opaque[0].material, &nearOpaque->GetMaterial());
    EXPECT_EQ(view.opaque[1].material, &farOpaque->GetMaterial());
    ASSERT_EQ(view.transparent.size(), 3u);
    EXPECT_EQ(view.transparent[0].material, &farGlass->GetMaterial());
    EXPECT_EQ(view.transparent[1].material, &forced->GetMaterial());
    EXPECT_EQ(view.transparent[2].material, &nearGlass->GetMaterial());
    // The boxes behind the camera and past the far plane count as culled; the invisible, disabled
    // and inactive ones are left out without being counted.
    EXPECT_EQ(view.culled, 2);

    // Making a wall see-through moves it to the second list, as the camera rig does.
    farOpaque->GetMaterial().color.a = 0.2f;
    view = BuildSceneView(540.0f / 960);
    EXPECT_EQ(view.opaque.size(), 1u);
    // The box that moved is 30 away, so farGlass at 40 is still drawn first.
    EXPECT_EQ(view.transparent.front().material, &farGlass->GetMaterial());
}

TEST_F(SceneViewTest, MainCameraAndSunComeFromTheScene) {
    camera->SetBackgroundColor({0.5692418f, 0.8695784f, 0.9811321f, 1});
    EXPECT_EQ(BuildSceneView(1).background, Color(0.5692418f, 0.8695784f, 0.9811321f, 1));
    EXPECT_LT(BuildSceneView(1).light.direction.y, 0) << "the default sun shines down";
    auto* sun = GameObject::Create("Sun")->AddComponent<DirectionalLight>();
    sun->GetTransform().SetRotation(math::Euler({90, 0, 0}));
    sun->ambient = {0.1f, 0.2f, 0.3f, 1};
    app.RunFrame();
    SceneView view = BuildSceneView(1);
    EXPECT_NEAR(view.light.direction.y, -1, 1e-5f);
    EXPECT_EQ(view.light.ambient, Color(0.1f, 0.2f, 0.3f, 1));

    camera->GetGameObject().SetActive(false);
    EXPECT_FALSE(BuildSceneView(1).hasCamera) << "without a camera the frame is only cleared";
    EXPECT_EQ(Camera::Main(), nullptr);
}

TEST_F(SceneViewTest, RenderersAreAuthoredWithMeshAndMaterial) {
    auto good = Assets::Parse("test/Figure", R"({"name":"Figure","components":[
        {"type":"MeshRenderer","mesh":"Capsule","material":{"color":[1,0,0,1],"texture":"Checker","tiling":[4,2]}}]})");
    GameObject* figure = Instantiate(*good);
    auto* r = figure->GetComponent<MeshRenderer>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetMesh(), Mesh::Find("Capsule"));
    EXPECT_EQ(r->GetMaterial().color, Color(1, 0, 0, 1));
    EXPECT_EQ(r->GetMaterial().tiling, Vec2(4, 2));
    EXPECT_EQ(r->GetMaterial().texture, "Checker");

    auto bad =
        Assets::Parse("test/Bad", R"({"name":"Bad","components":[{"type":"MeshRenderer","mesh":"Teapot"}]})");
    // Parsing already accepted the unknown mesh. The error comes from Instantiate, and its message
    // has to name both the asset and the field.
    try {
        Instantiate(*bad);
        FAIL() << "an unknown mesh must fail at load";
    } catch (const AssetError& e) {
        EXPECT_NE(std::string(e.what()).find("test/Bad"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("mesh"), std::string::npos) << e.what();
    }
}
