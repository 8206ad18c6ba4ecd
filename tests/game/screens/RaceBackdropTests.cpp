#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/core/Template.hpp"
#include "game/core/LevelScene.hpp"
#include "game/race/Course.hpp"
#include "game/race/GameStateController.hpp"
#include "tests/engine/render/GlFrame.hpp"

namespace {
// The race scene as a match shows it at the start line: its level, the race scene's camera set
// up by LevelScene, and a map's seven pieces where the race lays them out.
class RaceBackdrop : public GlFrame {
protected:
    void LoadRace(const std::vector<int>& map) {
        SkyCamera();
        SceneManager::Register(2, "scenes/Race");
        auto load = SceneManager::LoadSceneAsync(2);
        ASSERT_TRUE(app->RunUntil([&] { return load.IsDone(); }, 1)) << "the race scene loads";
        ASSERT_FALSE(load.Failed()) << load.Error();
        SceneManager::SetActiveScene(SceneManager::GetSceneByBuildIndex(2));
        GameStateController* race = GameStateController::Instance.Get();
        ASSERT_TRUE(race);
        std::vector<int> pieces{K::StartPiece};
        pieces.insert(pieces.end(), map.begin(), map.end());
        pieces.push_back(K::FinishPiece);
        const std::vector<Vec3> at = Course::LayOut(pieces);
        for (size_t i = 0; i < pieces.size(); ++i)
            Instantiate(*race->ObstaclePrefabs()[pieces[i]], nullptr, at[i]);
    }
};
}  // namespace

TEST_F(RaceBackdrop, TheCourseRunsAwayFromTheStartLineUnderTheSky) {
    ASSERT_TRUE(Ready());
    LoadRace({2, 4, 6, 10, 12});
    Bitmap frame = Frame();
    frame = Frame();
    if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
        frame.WritePng(std::filesystem::path(dir) / "race-start.png");
    const Camera* camera = Camera::Main();
    ASSERT_TRUE(camera);
    EXPECT_NEAR(camera->GetTransform().Position().y, LevelScene::CameraPosition.y, 1e-4) << "the race camera";
    EXPECT_TRUE(Near(At(frame, 20, 940), LevelScene::BackgroundColor)) << "sky over the horizon";
    // Down the middle of the screen the course stands out from the water on either side.
    const Color water = At(frame, 40, 300);
    EXPECT_GT(water.b, water.r) << "water beside the course";
    int course = 0;
    for (int y = 150; y < 800; y += 25) course += Near(At(frame, 270, y), water, 0.08f) ? 0 : 1;
    EXPECT_GT(course, 20) << "the pieces fill the middle from the start line to the horizon";
    EXPECT_GT(Graphics::LastFrame().meshes, 100) << "seven pieces of many parts";
}
