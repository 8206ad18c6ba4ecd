#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Scene.hpp"
#include "tests/game/session/SessionFixture.hpp"

namespace {
struct SceneCase {
    const char* name;
    // The scenes the session asks for in turn; each one after the first while the load of the one
    // before is still running.
    std::vector<int> asked;
};

class SceneFollowing : public GameSessionTest, public ::testing::WithParamInterface<SceneCase> {};

int ActiveScene() {
    const Scene* active = SceneManager::GetActiveScene();
    return active ? active->BuildIndex() : -1;
}
}  // namespace

TEST_P(SceneFollowing, LoadsTheSessionsLastSceneAndRegistersItsObjectsOnce) {
    const SceneCase& c = GetParam();
    GamePeer& peer = JoinGame();
    ASSERT_TRUE(peer.runner->IsRunning());
    ASSERT_TRUE(RunUntil([&] { return peer.scenes->IsReady(*peer.runner); }));
    const size_t before = peer.heard->loads.size();

    for (size_t i = 0; i < c.asked.size(); ++i) {
        peer.runner->SetActiveScene(c.asked[i]);
        ASSERT_TRUE(RunUntil([&] { return peer.runner->CurrentScene() == c.asked[i]; }));
        if (i > 0) {
            // The change came while the scene before was loading: that load goes on.
            EXPECT_TRUE(peer.scenes->Loading()) << i;
            EXPECT_EQ(peer.scenes->CurrentScene(), c.asked[i - 1]) << i;
            EXPECT_FALSE(peer.scenes->IsReady(*peer.runner)) << i;
        }
        if (i + 1 < c.asked.size()) {
            ASSERT_TRUE(RunUntil([&] { return peer.scenes->Loading(); })) << "the load never started";
        }
    }
    ASSERT_TRUE(RunUntil([&] { return peer.scenes->IsReady(*peer.runner); }));
    Run(0.5);

    const int last = c.asked.back();
    EXPECT_EQ(ActiveScene(), last);
    EXPECT_EQ(peer.scenes->CurrentScene(), last);
    for (int scene : c.asked)
        if (scene != last) {
            EXPECT_EQ(SceneManager::GetSceneByBuildIndex(scene), nullptr) << scene;
        }

    // One load a scene asked for, each told as started and done on a later frame, with its scene
    // active; each next load starts no later than the frame after the one before is done.
    std::vector<LoadRecorder::Load> loads(peer.heard->loads.begin() + before, peer.heard->loads.end());
    ASSERT_EQ(loads.size(), 2 * c.asked.size());
    for (size_t i = 0; i < c.asked.size(); ++i) {
        EXPECT_FALSE(loads[2 * i].done) << i;
        EXPECT_TRUE(loads[2 * i + 1].done) << i;
        EXPECT_EQ(loads[2 * i + 1].activeScene, c.asked[i]) << i;
        EXPECT_GT(loads[2 * i + 1].frame, loads[2 * i].frame) << i;
        if (i > 0) {
            EXPECT_GE(loads[2 * i].frame, loads[2 * i - 1].frame) << i;
            EXPECT_LE(loads[2 * i].frame, loads[2 * i - 1].frame + 1) << i;
        }
    }

    // Only the last scene's objects reach the session, each once, and they are active.
    std::vector<Tally*> tallies = SceneTallies(peer);
    ASSERT_EQ(tallies.size(), static_cast<size_t>(TalliesPerScene));
    Scene* scene = SceneManager::GetSceneByBuildIndex(last);
    ASSERT_NE(scene, nullptr);
    for (Tally* tally : tallies) {
        ASSERT_NE(tally, nullptr);
        EXPECT_EQ(tally->GetGameObject().GetScene(), scene);
        EXPECT_EQ(tally->spawned, 1);
        EXPECT_TRUE(tally->GetGameObject().ActiveInHierarchy());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneFollowing,
                         ::testing::Values(SceneCase{"OneChange", {2}},
                                           SceneCase{"ASecondChangeDuringTheLoad", {1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });
