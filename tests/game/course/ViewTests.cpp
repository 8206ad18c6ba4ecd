#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/physics/Collider.hpp"
#include "engine/physics/Physics.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/course/CourseFixture.hpp"

using namespace course;

namespace {

// The race scene drawn in the shared window, with a course laid out in it.
class CourseView : public GlFrame {
protected:
    void LoadRace() {
        SceneManager::Register(2, "scenes/Race");
        auto load = SceneManager::LoadSceneAsync(2);
        ASSERT_TRUE(app->RunUntil([&] { return load.IsDone(); }, 2)) << "the race scene loads";
        ASSERT_FALSE(load.Failed()) << load.Error();
    }

    std::vector<GameObject*> LayOut(std::span<const int> pieces) {
        const std::vector<Vec3> positions = Course::LayOut(pieces);
        std::vector<GameObject*> placed;
        for (size_t i = 0; i < pieces.size(); ++i)
            placed.push_back(Instantiate(*Assets::Load(PieceTemplate(pieces[i])), nullptr, positions[i]));
        app->RunFrame(Time::FixedDeltaTime());
        return placed;
    }

    // The camera where the trailing camera stands for a runner in this pose: the pose's camera
    // offset turned with the runner's heading, looking at the runner.
    void Trail(Camera& camera, const Pose& pose) {
        const Quat facing = glm::angleAxis(glm::radians(pose.angle), Vec3(0, 1, 0));
        camera.GetTransform().SetPosition(pose.position + facing * pose.cameraOffset);
        camera.GetTransform().LookAt(pose.position);
    }

    static void Keep(const Bitmap& frame, const std::string& name) {
        // RACER_TEST_SHOTS=DIR keeps the frames for a look.
        if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
            frame.WritePng(std::filesystem::path(dir) / ("course-" + name + ".png"));
    }
};

}  // namespace

// Whatever is not on the see-through layer never comes between the trailing camera and a runner
// put back at a checkpoint: what the camera sees just ahead of the runner's feet is the ground
// it stands on (drawn without that ground, the place looks different).
TEST_F(CourseView, TheTrailingCameraSeesTheGroundOfEveryCheckpoint) {
    ASSERT_TRUE(Ready());
    Camera* camera = SkyCamera();
    LoadRace();
    camera->SetFarClipPlane(100);

    const std::vector<std::array<int, K::MapObstacleCount>> maps = {SampleMaps()[0], SampleMaps()[1],
                                                                    SampleMaps()[2]};
    for (size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(testing::PrintToString(maps[m]));
        const auto pieces = CourseOf(maps[m]);
        std::vector<GameObject*> placed = LayOut(pieces);
        Course course;
        for (GameObject* piece : placed) course.AddPiece(*piece);
        course.Finish();
        if (std::getenv("RACER_TEST_SHOTS")) {
            // Each piece from high on its right.
            for (size_t i = 0; i < placed.size(); ++i) {
                const Vec3 at = placed[i]->GetTransform().Position();
                camera->GetTransform().SetPosition(at + Vec3(11, 9, -12));
                camera->GetTransform().LookAt(at + Vec3(-1, 0, 2));
                Keep(Frame(), std::to_string(m) + "-piece-" + std::to_string(pieces[i]));
            }
        }
        // The camera rig fades what stands on the see-through layer in its way.
        for (GameObject* piece : placed)
            for (MeshRenderer* renderer : piece->GetComponentsInChildren<MeshRenderer>())
                if (renderer->GetGameObject().Layer() == K::SeeThroughLayer) renderer->SetEnabled(false);

        for (int seat : {0, 3}) {
            const Course::Line& line = course.Lines()[seat];
            int checkpoint = 0;
            for (const Course::Point& point : line) {
                if (!point.checkpoint) continue;
                const Pose pose = course.GetCheckpointPose(seat, point.percentage);
                Trail(*camera, pose);
                const Quat facing = glm::angleAxis(glm::radians(pose.angle), Vec3(0, 1, 0));
                const Vec3 ahead = pose.position + facing * Vec3(0, 0, 0.3f);
                std::array<RaycastHit, 2> hits;
                ASSERT_GT(Physics::Raycast(nullptr, ahead + Vec3(0, 0.5f, 0), Vec3(0, -1, 0), hits, 0.6f), 0);
                auto* ground = hits[0].collider->GetGameObject().GetComponent<MeshRenderer>();
                ASSERT_TRUE(ground) << hits[0].collider->GetGameObject().Name();
                const Vec3 screen = camera->WorldToScreenPoint(ahead, 540, 960);
                const Bitmap with = Frame();
                if (seat == 0) Keep(with, std::to_string(m) + "-" + std::to_string(checkpoint));
                ground->SetEnabled(false);
                const Bitmap without = Frame();
                ground->SetEnabled(true);
                const Color seen = At(with, int(screen.x), int(screen.y));
                EXPECT_FALSE(Near(seen, At(without, int(screen.x), int(screen.y)), 0.02f))
                    << "line " << seat << " checkpoint " << checkpoint << ": "
                    << ground->GetGameObject().Parent()->Name() << " is hidden";
                ++checkpoint;
            }
            EXPECT_EQ(checkpoint, K::ObstacleCount);
        }
        for (GameObject* piece : placed) GameObject::Destroy(piece);
        app->RunFrame(Time::FixedDeltaTime());
    }
}
