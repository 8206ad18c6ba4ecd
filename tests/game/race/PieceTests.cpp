/*
 * Checks how a course piece's supports follow its height and how the copies of a burst fly out and
 * vanish. The objects are built from inline JSON, their components are driven directly, and the
 * application then runs for a stretch of time before anything is measured. The frames that advance
 * tweens and copies come from the fixture's application, so it has to outlive the objects.
 * Expected support sizes are the template's own scale plus a tenth of the height.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/Random.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/RectTransform.hpp"
#include "game/obstacles/ExplosionEffect.hpp"
#include "game/obstacles/HeightScale.hpp"
#include "game/ui/FormId.hpp"

namespace {
class PieceTest : public ::testing::Test {
protected:
    PieceTest() : app(PlatformServices{}) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
    }
    // The builder was registered through a static call and is not tied to the application member,
    // so it is cleared here before the next test registers scene 0 again.
    ~PieceTest() override { SceneManager::ClearRegistry(); }

    // A piece with a road (top 4 long, its pillar 0.1 deep on the template) and a tower scaled
    // by the piece's height modifier, at the given height.
    GameObject* PieceAt(float height, bool withTop = true, bool withBottom = true) {
        // The two paths start at the piece, not at the road. Leaving one out still leaves that
        // child in the piece, so a test can check that it stays untouched.
        std::string road = R"({"type": "RoadPart")";
        if (withTop) road += R"(, "top": "Road/Top")";
        if (withBottom) road += R"(, "bottom": "Road/Bottom")";
        road += "}";
        const std::string text = R"({"name": "Piece", "position": [0, )" + std::to_string(height) + R"(, 0],
          "components": [{"type": "HeightModifier", "transforms": ["Tower"]}],
          "children": [
            {"name": "Road", "scale": [1, 1, 4], "components": [)" +
                                 road + R"(], "children": [
              {"name": "Top", "components": [{"type": "MeshRenderer", "mesh": "Box", "material": {"texture": "Grid"}}]},
              {"name": "Bottom", "scale": [3, 0.1, 1], "components": [{"type": "MeshRenderer", "mesh": "Box"}]}]},
            {"name": "Tower", "scale": [1, 0.5, 1], "components": [{"type": "MeshRenderer", "mesh": "Box"}]}]})";
        GameObject* piece = Instantiate(*Assets::Parse("test/Piece", text));
        // Callers read the scales as soon as they have the piece, so a frame runs before it is
        // handed over.
        app.RunFrame();
        return piece;
    }
    static float ScaleY(GameObject* piece, const char* path) {
        return piece->Find(path)->GetTransform().LocalScale().y;
    }

    Application app;
};
}  // namespace

TEST_F(PieceTest, SupportsGrowWithTheHeightAndComeBackToTheTemplate) {
    GameObject* piece = PieceAt(6);
    // At height 6 the pillar goes from 0.1 to 0.7 and the tower from 0.5 to 1.1.
    EXPECT_NEAR(ScaleY(piece, "Road/Bottom"), 0.1f + 0.6f, 1e-5);
    EXPECT_NEAR(ScaleY(piece, "Tower"), 0.5f + 0.6f, 1e-5);
    EXPECT_FLOAT_EQ(piece->Find("Road/Bottom")->GetTransform().LocalScale().x, 3.0f) << "only Y scales";
    EXPECT_EQ(piece->Find("Road/Top")->GetComponent<MeshRenderer>()->GetMaterial().tiling, Vec2(1, 4))
        << "the road's texture repeats along its length";

    auto* road = piece->Find("Road")->GetComponent<RoadPart>();
    auto* modifier = piece->GetComponent<HeightModifier>();
    // The editor moves the piece down and back up, each over 0.3 s.
    for (float height : {0.0f, 6.0f, 2.0f}) {
        // Each target is worked out from the template's scale, not the current one: the pillar
        // goes to 0.1, 0.7 and then 0.3. Adding to the current scale would drift from the second
        // step on.
        road->Adjust(height, 0.3f);
        modifier->Adjust(height, 0.3f);
        // One tween per component. The 0.4 s run below outlasts the 0.3 s tweens, so none of the
        // previous height's are left to be counted.
        EXPECT_EQ(Tweens::Count(static_cast<int>(FormId::Editor)), 2) << "the editor's tweens carry its id";
        app.RunFor(0.4);
        EXPECT_NEAR(ScaleY(piece, "Road/Bottom"), 0.1f + height / 10, 1e-4) << "at height " << height;
        EXPECT_NEAR(ScaleY(piece, "Tower"), 0.5f + height / 10, 1e-4) << "at height " << height;
    }
}

TEST_F(PieceTest, ARoadWithoutATopOrABottomSkipsThatPart) {
    GameObject* noBottom = PieceAt(6, true, false);
    EXPECT_FLOAT_EQ(ScaleY(noBottom, "Road/Bottom"), 0.1f);
    noBottom->Find("Road")->GetComponent<RoadPart>()->Adjust(3, 0);
    EXPECT_FLOAT_EQ(ScaleY(noBottom, "Road/Bottom"), 0.1f);
    GameObject* noTop = PieceAt(6, false, true);
    EXPECT_EQ(noTop->Find("Road/Top")->GetComponent<MeshRenderer>()->GetMaterial().tiling, Vec2(1, 1));
    EXPECT_NEAR(ScaleY(noTop, "Road/Bottom"), 0.7f, 1e-5);
}

TEST_F(PieceTest, ExplosionCopiesLandOnTheirCircleAndGo) {
    Random::Seed(7);
    GameObject* effect = Instantiate(*Assets::Parse("test/Burst", R"({"name": "Burst",
        "components": [{"type": "RectTransform"}, {"type": "ExplosionEffect", "numCopies": 0}]})"));
    auto* burst = effect->GetComponent<ExplosionEffect>();
    burst->imagePrefab = Assets::Parse("test/Star", R"({"name": "Star", "components": [
        {"type": "RectTransform"}, {"type": "Image", "color": [1, 1, 1, 1]}]})");
    burst->Play();
    EXPECT_TRUE(burst->Copies().empty()) << "no copies asked for, none made";

    struct Case {
        Vec2 direction;
        Vec2 centre;  // of the circle the copies land on
    };
    // Only the way the throw points matters, not its length: (3, 0) moves the centre to (100, 0),
    // and no direction leaves it at the origin.
    for (const Case& c : {Case{{0, 0}, {0, 0}}, Case{{0, 1}, {0, 100}}, Case{{3, 0}, {100, 0}}}) {
        burst->numCopies = 12;
        burst->throwDirection = c.direction;
        burst->Play();
        const auto copies = burst->Copies();
        ASSERT_EQ(copies.size(), 12u);
        // Held as Ref so that a copy's existence can be tested after frames have run.
        std::vector<Ref<RectTransform>> rects;
        for (GameObject* copy : copies) rects.emplace_back(copy->GetComponent<RectTransform>());
        app.RunFor(1.9);
        for (const Ref<RectTransform>& rect : rects) {
            ASSERT_TRUE(rect) << "a copy lasts the whole flight";
            const Vec2 p = rect->AnchoredPosition();
            EXPECT_NEAR(std::hypot(p.x - c.centre.x, p.y - c.centre.y), 100, 2.0f);
        }
        // 1.9 s and 0.2 s bracket the landing: still there at 1.9 s, gone by 2.1 s.
        app.RunFor(0.2);
        EXPECT_TRUE(burst->Copies().empty()) << "every copy is gone when it lands";
    }
}
