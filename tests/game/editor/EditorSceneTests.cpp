/*
 * These tests load the editor level into a headless application and check the row of course pieces
 * it builds from the stored map. The fixture keeps the camera and the GameManager in the root
 * scene, so both are still there after the editor level is unloaded. Pieces are added and removed
 * by broadcasting the push and pop events, and virtual time is then stepped to look at the row
 * during and after its moves. The measure of a settled row is Course::LayOut, the layout the race
 * uses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/Transform.hpp"
#include "engine/render/Camera.hpp"
#include "engine/tween/Tweens.hpp"
#include "game/core/GameManager.hpp"
#include "game/editor/EditorScene.hpp"
#include "game/obstacles/HeightScale.hpp"
#include "game/race/CameraFollow.hpp"
#include "game/race/Course.hpp"
#include "game/race/K.hpp"
#include "game/ui/FormId.hpp"
#include "tests/support/TempDir.hpp"

namespace glm {
// GoogleTest finds this by argument-dependent lookup, so it has to be in glm, the namespace of the
// vector type. Failed comparisons then print coordinates.
inline void PrintTo(const vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
}  // namespace glm

namespace {
// The shipped editor level over a root scene with the camera rig and a GameManager that holds
// data only; time is virtual.
class EditorSceneTest : public ::testing::Test {
protected:
    // Both scenes are registered before anything is loaded by index. The camera and GameManager
    // are created after scene 0 is loaded, and Open relies on the GameManager to hand over the
    // map.
    EditorSceneTest() : app(PlatformServices::Headless(dir.Path())) {
        Log::SetEcho(false);
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::Register(3, "scenes/Editor");
        SceneManager::LoadScene(0);
        GameObject* camera = GameObject::Create("Camera");
        camera->AddComponent<Camera>();
        follow = camera->AddComponent<CameraFollow>();
        game = GameObject::Create("GameManager")->AddComponent<GameManager>();
    }
    ~EditorSceneTest() override { Log::SetEcho(true); }

    // Loads the editor level on the stored map (none for no map) and runs its first frame.
    EditorScene& Open(const std::vector<int>* map) {
        // A null pointer leaves the GameManager's map untouched, while an empty vector stores a
        // map with no obstacles. A caller that wants no map after an earlier Open must therefore
        // reset it first.
        if (map) {
            game->GameMap = std::make_shared<PlayerGameMap>();
            game->GameMap->Obstacles =
                json::MakeList<int32_t>(std::vector<int32_t>(map->begin(), map->end()));
        }
        AsyncOperation load = SceneManager::LoadSceneAsync(3);
        app.RunUntil([&] { return load.IsDone(); }, 1);
        SceneManager::SetActiveScene(SceneManager::GetSceneByBuildIndex(3));
        app.RunFrame();
        GameObject* object = GameObject::FindByPath("/EditorScene");
        EXPECT_TRUE(object);
        return *object->GetComponent<EditorScene>();
    }
    // Where the race would put each piece of the row: the editor shows the course it will be.
    static void ExpectLaidOutAsRaced(const EditorScene& row, const char* what) {
        // The comparison is exact, with no tolerance, so call this only once the moves have ended
        // or been completed. The size check comes first because the loop indexes both lists
        // together.
        const std::vector<Vec3> raced = Course::LayOut(row.Sequence());
        ASSERT_EQ(row.Objects().size(), raced.size()) << what;
        for (size_t i = 0; i < raced.size(); ++i) {
            ASSERT_TRUE(row.Objects()[i]) << what << ", piece " << i;
            EXPECT_EQ(row.Objects()[i]->GetTransform().Position(), raced[i]) << what << ", piece " << i;
        }
    }
    static std::vector<float> Heights(const EditorScene& row) {
        std::vector<float> heights;
        for (const Ref<GameObject>& piece : row.Objects())
            heights.push_back(piece->GetTransform().Position().y);
        return heights;
    }

    // The directory is declared before the application because members are initialised in this
    // order and the application is built from its path. Destruction runs the other way, so the
    // directory outlives the application.
    TempDir dir;
    Application app;
    CameraFollow* follow = nullptr;
    GameManager* game = nullptr;
};
}  // namespace

TEST_F(EditorSceneTest, TheStoredMapIsLaidOutAsTheRaceLaysItWithTheFinishOnlyAfterFive) {
    struct Case {
        const char* what;
        std::vector<int> map;
        bool stored;
        std::vector<int> row;
    };
    // Each expected row starts with piece 0. Piece 1, the finish, is added only when five
    // obstacles are stored: three give {0, 3, 9, 2}, while five end in 1.
    const std::vector<Case> cases = {
        {"no map", {}, false, {0}},
        {"an empty map", {}, true, {0}},
        {"three obstacles", {3, 9, 2}, true, {0, 3, 9, 2}},
        {"five obstacles", {2, 4, 3, 5, 6}, true, {0, 2, 4, 3, 5, 6, 1}},
    };
    for (const Case& c : cases) {
        // Clears the map of the previous case, which the "no map" case depends on since
        // Open(nullptr) does not do it.
        game->GameMap.reset();
        EditorScene& row = Open(c.stored ? &c.map : nullptr);
        EXPECT_EQ(row.Sequence(), c.row) << c.what;
        ExpectLaidOutAsRaced(row, c.what);
        EXPECT_EQ(follow->Target(), row.Objects().back().Get())
            << c.what << ": the camera follows the last piece";
        EXPECT_EQ(follow->Offset(), EditorScene::CameraOffset) << c.what;
        EXPECT_FALSE(follow->Rotates()) << c.what;
        EXPECT_EQ(follow->GetTransform().Position(), follow->GoalPosition()) << c.what << ": it jumps there";
        EXPECT_EQ(Camera::Main()->FarClipPlane(), EditorScene::FarClipPlane) << c.what;
        // The level is unloaded within the loop so that the next case builds its row from a fresh
        // load. The camera rig stays, which is why its target has to be cleared.
        AsyncOperation unload = SceneManager::UnloadSceneAsync(3);
        app.RunUntil([&] { return unload.IsDone(); }, 1);
        app.RunFrame();
        EXPECT_EQ(follow->Target(), nullptr) << c.what << ": leaving the editor lets go of the row";
    }
}

TEST_F(EditorSceneTest, TheZiplineDropRaisesTheRowToItsLowestPointAndTheSpecHeightsHold) {
    const std::vector<int> map{2, 4, 3, 5, 6};
    EditorScene& row = Open(&map);
    // Measured from the start piece, the zipline leads 6 down and piece 3 leads back up, giving 0,
    // 0, -6, -6, 0, 0, 0. Adding 6 to each puts the lowest at 0, which is the list of heights
    // expected next.
    EXPECT_EQ(row.FindMinimumY(), -6);
    EXPECT_EQ(Heights(row), (std::vector<float>{6, 6, 0, 0, 6, 6, 6}));
    // The z sum has one term for each of the seven pieces and comes to 64. The height is 6 because
    // the row ends level with its start.
    EXPECT_EQ(row.Cursor(), Vec3(0, 6, 2 + 16 + 14 + 4 + 14 + 12 + 2)) << "the next piece would begin there";
}

// Pushing and popping as the editor screen does, each step against the race's layout once the
// moves are over.
TEST_F(EditorSceneTest, PushAndPopReLevelTheRowAndAnimateThePieces) {
    const std::vector<int> level{4, 5};
    EditorScene& row = Open(&level);
    GameObject* start = row.Objects()[0].Get();
    const RoadPart* road = start->GetComponentInChildren<RoadPart>(true);
    ASSERT_TRUE(road);
    // Kept from before the first push, so the end of the test can tell that the pillar returns to
    // exactly this scale.
    const float groundScale = road->Bottom().object->GetTransform().LocalScale().y;

    // The zipline goes 6 down: everything before it rises by 6, its supports grow with it.
    EventManager::Broadcast(EditorScene::PushEvent, 2);
    ASSERT_EQ(row.Sequence(), (std::vector<int>{0, 4, 5, 2}));
    GameObject* zipline = row.Objects().back().Get();
    // Checked before any frame has run, so this is the scale the push itself sets.
    EXPECT_FLOAT_EQ(zipline->GetTransform().LocalScale().x, EditorScene::HiddenScale)
        << "it pops in from nothing";
    // Two steps, 0.15 s and then 0.2 s, look at the 0.3 s rise once halfway and once after its
    // end.
    app.RunFor(0.15);
    EXPECT_GT(start->GetTransform().Position().y, 0);
    EXPECT_LT(start->GetTransform().Position().y, 6) << "the rise takes 0.3 s";
    app.RunFor(0.2);
    // No piece stands at 0 here: the lowest point is the far end of the zipline, where a next
    // piece would begin.
    EXPECT_EQ(Heights(row), (std::vector<float>{6, 6, 6, 6}));
    EXPECT_FLOAT_EQ(zipline->GetTransform().LocalScale().x, 1);
    EXPECT_FLOAT_EQ(road->Bottom().object->GetTransform().LocalScale().y, road->Bottom().ScaleAt(6))
        << "the start piece's pillar reaches the ground from 6 up";
    ExpectLaidOutAsRaced(row, "after the zipline");
    EXPECT_EQ(follow->Target(), zipline);

    // The fifth obstacle brings the finish piece; popping takes both.
    EventManager::Broadcast(EditorScene::PushEvent, 9);
    // The second push comes before a frame has run, so it arrives while the moves of the first are
    // still pending. The row must still settle where the race would lay it.
    EventManager::Broadcast(EditorScene::PushEvent, 3);
    app.RunFor(0.35);
    ASSERT_EQ(row.Sequence(), (std::vector<int>{0, 4, 5, 2, 9, 3, 1}));
    ExpectLaidOutAsRaced(row, "five obstacles");
    EXPECT_EQ(row.Objects()[5]->GetTransform().Position().x, -12) << "the bridge shifts what follows";
    EXPECT_EQ(row.Objects()[6]->GetTransform().Position().x, -12);
    EXPECT_EQ(follow->Target(), row.Objects()[6].Get()) << "the finish piece is last";

    // Handles are copied before the pop because the sequence loses both pieces at once, while the
    // objects live on to shrink. Each handle tests false once its object is destroyed.
    const Ref<GameObject> net = row.Objects()[5];
    const Ref<GameObject> finish = row.Objects()[6];
    EventManager::Broadcast(EditorScene::PopEvent);
    EXPECT_EQ(row.Sequence(), (std::vector<int>{0, 4, 5, 2, 9}));
    app.RunFor(0.15);
    ASSERT_TRUE(net) << "it shrinks first";
    EXPECT_NE(net->GetTransform().LocalScale().x, 1) << "on its way down (InBack first swells a little)";
    app.RunFor(0.25);
    EXPECT_FALSE(net) << "gone once it has shrunk";
    EXPECT_FALSE(finish);
    ExpectLaidOutAsRaced(row, "popped back to four");

    // Popping the bridge and the zipline lowers the row again.
    EventManager::Broadcast(EditorScene::PopEvent);
    // Two pops without a frame between them take the bridge, then the zipline. With the 6 drop
    // gone nothing needs raising, so the heights go back to 0 and the pillar to its first scale.
    EventManager::Broadcast(EditorScene::PopEvent);
    app.RunFor(0.4);
    EXPECT_EQ(row.Sequence(), (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(Heights(row), (std::vector<float>{0, 0, 0}));
    EXPECT_FLOAT_EQ(road->Bottom().object->GetTransform().LocalScale().y, groundScale);
    ExpectLaidOutAsRaced(row, "back to the level row");
    EXPECT_EQ(row.Cursor(), Vec3(0, 0, 2 + 14 + 14));
}

TEST_F(EditorSceneTest, ThePiecesMovesCarryTheEditorsIdSoLeavingFinishesThem) {
    const std::vector<int> level{4};
    EditorScene& row = Open(&level);
    EventManager::Broadcast(EditorScene::PushEvent, 2);
    // Makes sure moves are pending under the editor's id, as completing an empty set would prove
    // nothing. No time is run after the push, so the final heights can only come from Complete.
    EXPECT_GT(Tweens::Count(static_cast<int>(FormId::Editor)), 0);
    Tweens::Complete(FormId::Editor);
    EXPECT_EQ(Heights(row), (std::vector<float>{6, 6, 6}));
    ExpectLaidOutAsRaced(row, "completed at once");
}
