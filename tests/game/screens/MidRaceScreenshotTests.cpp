#include <filesystem>
#include <vector>

#include "engine/render/Camera.hpp"
#include "engine/render/Graphics.hpp"
#include "game/obstacles/MovingObstacle.hpp"
#include "game/race/Bot.hpp"
#include "game/race/Player.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
// Pixels that differ between the frames.
int Changed(const Bitmap& a, const Bitmap& b) {
    int changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) changed += !Near(a.Get(x, y), b.Get(x, y), 0.05f);
    return changed;
}

// The runners of the race on this client, as objects that can be hidden for a frame.
std::vector<GameObject*> RunnerObjects() {
    std::vector<GameObject*> objects;
    for (Scene* scene : SceneManager::LoadedScenes())
        for (const auto& root : scene->Roots()) {
            for (Player* player : root->GetComponentsInChildren<Player>())
                objects.push_back(&player->GetGameObject());
            for (Bot* bot : root->GetComponentsInChildren<Bot>()) objects.push_back(&bot->GetGameObject());
        }
    return objects;
}

// A moving part that the race camera sees on screen.
bool OnScreen(const Camera& camera, const GameObject& part) {
    const Vec3 p = camera.WorldToScreenPoint(part.GetTransform().Position(), 540, 960);
    return p.z > 0 && p.x > 0 && p.x < 540 && p.y > 0 && p.y < 960;
}
}  // namespace

// Mid-race on the bundled server: the player has run into the course behind the camera, the
// bots run beside it, and the obstacles ahead swing while the frame is drawn.
TEST_F(MatchTest, MidRaceTheRunnersAndTheMovingObstaclesAreDrawn) {
    std::string error;
    Window* window = SharedWindow(error);
    ASSERT_TRUE(window) << error;
    ReachMainMenu();
    PlayAndJoin();
    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    ASSERT_TRUE(
        RunUntil([&] { return GameStateController::Instance && GameStateController::Instance->IsRunning(); },
                 preparation + 10));
    Input::Enqueue(InputEvent::MousePressed(0, {100, 200}));
    app->RunFor(2.5);
    Input::Enqueue(InputEvent::MouseReleased(0, {100, 200}));
    app->RunFor(1.5);
    ASSERT_EQ(RunnerObjects().size(), 4u);

    auto backend = CreateGlRenderBackend(&error);
    ASSERT_TRUE(backend) << error;
    Graphics::Install(std::move(backend), window);
    app->RunFrame();
    const Bitmap frame = Graphics::Capture();
    if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
        frame.WritePng(std::filesystem::path(dir) / "mid-race.png");
    EXPECT_GT(Graphics::LastFrame().meshes, 100) << "the course, its obstacles and the runners";

    // The runners are in the picture: hiding them changes it.
    const std::vector<GameObject*> runners = RunnerObjects();
    for (GameObject* runner : runners) runner->SetActive(false);
    app->RunFrame(0);
    const Bitmap without = Graphics::Capture();
    EXPECT_GT(Changed(frame, without), 400) << "the runners are drawn";

    // With the runners hidden and the player standing, what still changes between two frames a
    // fraction of a second apart is the obstacles' motion, and a moving part is in view.
    const Camera* camera = Camera::Main();
    ASSERT_TRUE(camera);
    bool partInView = false;
    for (Scene* scene : SceneManager::LoadedScenes())
        for (const auto& root : scene->Roots())
            for (MovingObstacleBase* obstacle : root->GetComponentsInChildren<MovingObstacleBase>())
                for (GameObject* part : obstacle->MovingParts())
                    partInView |= part && OnScreen(*camera, *part);
    EXPECT_TRUE(partInView) << "an obstacle's moving part stands in the race camera's view";
    app->RunFor(0.25);
    const Bitmap later = Graphics::Capture();
    EXPECT_GT(Changed(without, later), 100) << "the obstacles move between the frames";
    for (GameObject* runner : runners) runner->SetActive(true);
    Input::Enqueue(InputEvent::MouseReleased(0, {100, 200}));
}
