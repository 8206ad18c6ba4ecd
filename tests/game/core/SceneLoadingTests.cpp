/*
 * Checks that a scene load still completes when the scene it replaces has already been unloaded by
 * someone else, and that the error names that scene. Empty scenes stand in for the real content,
 * so only the loading order is exercised.
 */
#include <string>
#include <vector>

#include "engine/core/Scene.hpp"
#include "tests/game/core/GameCoreFixture.hpp"

namespace {
class SceneLoadingTest : public GameCoreTest {
protected:
    GameManager& LaunchWithContentScenes() {
        GameManager& game = Launch("1.0.0");
        SceneManager::RegisterBuilder(1, "Menu", [](Scene&) {});
        SceneManager::RegisterBuilder(3, "Editor", [](Scene&) {});
        return game;
    }
};
}  // namespace

TEST_F(SceneLoadingTest, AContentSceneUnloadedByOthersDuringALoadIsLoggedByItsIndex) {
    GameManager& game = LaunchWithContentScenes();
    game.StartCoroutine(game.LoadScene(1));
    App().RunFrames(5);
    ASSERT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 1);

    std::vector<std::string> errors;
    // Listening begins after the first load, so only errors from the disturbed one are collected.
    const int subscription = Log::Subscribe([&](LogType type, const std::string& line) {
        if (type == LogType::Error) errors.push_back(line);
    });
    // Someone else's unload is queued first, so the load's own unload finds the scene gone.
    SceneManager::UnloadSceneAsync(1);
    // Scene 1 is still active when this load starts, so the load takes it as the scene to remove.
    // The earlier request is served first, and the load must report its own failed unload and
    // carry on to scene 3.
    game.StartCoroutine(game.LoadScene(3));
    App().RunFrames(8);
    Log::Unsubscribe(subscription);

    ASSERT_TRUE(SceneManager::GetActiveScene());
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 3);
    EXPECT_FALSE(SceneManager::GetSceneByBuildIndex(1));
    bool logged = false;
    for (const std::string& line : errors)
        logged |= line.find("unloading scene 1 failed") != std::string::npos;
    EXPECT_TRUE(logged) << "the failed unload names the scene it was for";
}
