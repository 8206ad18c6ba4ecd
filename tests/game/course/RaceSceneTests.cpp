/*
 * The one test here loads the race scene through the scene manager and takes the race controller
 * from its static instance. It first checks the components on that object, then compares the
 * controller's template list with the names PieceTemplate gives for each index. The same list must
 * open the session prefab's network table, since a piece is known by its position in both. The
 * asserts stop the test before a later step would use a missing object.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/net/NetworkObject.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "game/core/LevelScene.hpp"
#include "game/match/NetworkPrefabs.hpp"
#include "game/race/GameStateController.hpp"
#include "tests/game/course/CourseFixture.hpp"

using namespace course;

using RaceScene = CourseTest;

namespace {

std::vector<TemplateAsset> ObstaclePrefabs(const GameStateController& race) { return race.ObstaclePrefabs(); }

std::vector<std::string> Names(const std::vector<TemplateAsset>& templates) {
    std::vector<std::string> names;
    // An unset entry becomes "(none)", so a hole in the list shows up in the printed comparison at
    // its index instead of being dereferenced.
    for (const TemplateAsset& asset : templates) names.push_back(asset ? asset->Name() : "(none)");
    return names;
}

}  // namespace

TEST_F(RaceScene, HoldsTheRaceObjectWithThePiecesInTheSessionsOrder) {
    SceneManager::Register(2, "scenes/Race");
    auto load = SceneManager::LoadSceneAsync(2);
    ASSERT_TRUE(app.RunUntil([&] { return load.IsDone(); }, 2)) << "the race scene loads";
    ASSERT_FALSE(load.Failed()) << load.Error();

    GameStateController* race = GameStateController::Instance.Get();
    ASSERT_TRUE(race) << "the scene's race object is the race";
    const GameObject& object = race->GetGameObject();
    EXPECT_EQ(object.Name(), "GameStateController");
    EXPECT_TRUE(object.GetComponent<net::NetworkObject>()) << "a networked object of the scene";
    EXPECT_TRUE(object.GetComponent<LevelScene>()) << "the scene sets the camera up for the course";
    EXPECT_TRUE(DirectionalLight::Main()) << "the course stands in the scene's sun";

    std::vector<std::string> expected;
    for (int index = 0; index < K::PieceCount; ++index) expected.push_back(PieceTemplate(index));
    const std::vector<TemplateAsset> prefabs = ObstaclePrefabs(*race);
    ASSERT_EQ(Names(prefabs), expected) << "by piece index";

    // The session numbers templates by this table on every peer, so the race spawns only
    // what it holds; each must be a networked template.
    auto session = BuildDetached(*Assets::Load("match/RaceSession"));
    auto* table = session->GetComponent<NetworkPrefabs>();
    ASSERT_TRUE(table);
    // The table may hold more than the pieces, but a shorter one would put the end of the range
    // copied next past the end of the vector.
    ASSERT_GE(table->prefabs.size(), expected.size());
    const std::vector<TemplateAsset> pieces(table->prefabs.begin(), table->prefabs.begin() + expected.size());
    EXPECT_EQ(Names(pieces), expected) << "the pieces first, in the race's order";
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Equal names are not enough: both lists must hold the same loaded template.
        EXPECT_EQ(pieces[i], prefabs[i]) << "one template, loaded once: " << expected[i];
        auto tree = BuildDetached(*pieces[i]);
        EXPECT_TRUE(tree->GetComponent<net::NetworkObject>()) << expected[i];
    }
}
