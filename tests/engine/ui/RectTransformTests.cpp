/*
 * Checks how anchors, pivots, offsets and canvas scaling turn into rectangles on the screen. Most
 * tests place an element in canvas units, read its world corners through WorldRect and compare
 * them in pixels, so on the fixture's 540 x 960 screen expected values are half the authored ones.
 * The canvas tests change the shared virtual screen first and then call UpdateScale, which the
 * size and scale they read depend on. Moves made on the Transform itself and bounds measured in
 * another element's space are covered too.
 */
#include <gtest/gtest.h>

#include "engine/ui/RectTransform.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
using RectTransformTest = UiTest;

// Corner 0 is the lower left and corner 2 the upper right, so the result is the true rectangle
// only for elements that are not rotated. Units are screen pixels.
Rect WorldRect(RectTransform& rt) {
    auto c = rt.WorldCorners();
    return {c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y};
}

TEST_F(RectTransformTest, CanvasCoversTheScreenInReferenceUnits) {
    struct Case {
        int width, height;
        float match;
        Vec2 size;
        float scale;
    };
    // The reference size is 1080 x 1920. Match 0 scales by width and match 1 by height: on 1080 x
    // 2400, width gives scale 1 and a canvas 2400 units tall, while height gives 2400 / 1920 =
    // 1.25 and a canvas 1080 / 1.25 = 864 units wide.
    for (const Case& c : {Case{540, 960, 0.5f, {1080, 1920}, 0.5f}, Case{1080, 1920, 0, {1080, 1920}, 1},
                          Case{1080, 2400, 0, {1080, 2400}, 1}, Case{1080, 2400, 1, {864, 1920}, 1.25f}}) {
        auto& screen = static_cast<VirtualScreen&>(Platform::Screen());
        screen.width = c.width;
        screen.height = c.height;
        GameObject* o = FromJson(R"({"name":"C","components":[{"type":"RectTransform"},
            {"type":"Canvas","matchWidthOrHeight":)" +
                                     std::to_string(c.match) + "}]}",
                                 nullptr);
        Canvas* cv = o->GetComponent<Canvas>();
        // The screen has changed size since the fixture was set up, so the scale is worked out
        // anew before anything is read.
        cv->UpdateScale();
        EXPECT_NEAR(cv->ScaleFactor(), c.scale, 1e-4) << c.width << "x" << c.height;
        EXPECT_NEAR(cv->Size().x, c.size.x, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(cv->Size().y, c.size.y, 0.01) << c.width << "x" << c.height;
        GameObject* full = Stretched("Full", o);
        Rect r = WorldRect(*full->GetComponent<RectTransform>());
        // The stretched child fills the canvas, and in world space that is the whole screen in
        // pixels, whatever the match value.
        EXPECT_NEAR(r.width, c.width, 0.01);
        EXPECT_NEAR(r.height, c.height, 0.01);
        EXPECT_NEAR(r.x, 0, 0.01);
    }
}

TEST_F(RectTransformTest, APillarBoxedCanvasStaysWholeOnWideScreensWithBarsBesideIt) {
    struct Case {
        int width, height;
        float scale;
        Rect onScreen;
        std::vector<Rect> bars;
    };
    // When the screen is wider than 9:16 the height sets the scale: 960 x 540 gives 540 / 1920 =
    // 0.28125, so the canvas is 1080 * 0.28125 = 303.75 pixels wide and each bar takes (960 -
    // 303.75) / 2 = 328.125. On narrower screens the width sets the scale and there are no bars.
    for (const Case& c : {
             Case{540, 960, 0.5f, {0, 0, 540, 960}, {}},
             Case{540, 1170, 0.5f, {0, 0, 540, 1170}, {}},  // taller than 9:16: the height grows
             Case{960,
                  540,
                  0.28125f,
                  {328.125f, 0, 303.75f, 540},
                  {{0, 0, 328.125f, 540}, {631.875f, 0, 328.125f, 540}}},
             Case{1080,
                  1000,
                  1000.0f / 1920,
                  {258.75f, 0, 562.5f, 1000},
                  {{0, 0, 258.75f, 1000}, {821.25f, 0, 258.75f, 1000}}},
         }) {
        auto& screen = static_cast<VirtualScreen&>(Platform::Screen());
        screen.width = c.width;
        screen.height = c.height;
        GameObject* o = FromJson(R"({"name":"C","components":[{"type":"RectTransform"},
            {"type":"Canvas","matchWidthOrHeight":0,"pillarBox":true}]})",
                                 nullptr);
        Canvas* cv = o->GetComponent<Canvas>();
        cv->UpdateScale();
        EXPECT_NEAR(cv->ScaleFactor(), c.scale, 1e-4) << c.width << "x" << c.height;
        Rect r = WorldRect(*Stretched("Full", o)->GetComponent<RectTransform>());
        EXPECT_NEAR(r.x, c.onScreen.x, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(r.y, c.onScreen.y, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(r.width, c.onScreen.width, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(r.height, c.onScreen.height, 0.01) << c.width << "x" << c.height;
        std::vector<Rect> bars = cv->PillarBars();
        // Stops the test on a wrong count, since the loop below indexes both lists. The left bar
        // comes before the right one.
        ASSERT_EQ(bars.size(), c.bars.size()) << c.width << "x" << c.height;
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_NEAR(bars[i].x, c.bars[i].x, 0.01) << c.width << "x" << c.height;
            EXPECT_NEAR(bars[i].width, c.bars[i].width, 0.01) << c.width << "x" << c.height;
            EXPECT_NEAR(bars[i].height, c.bars[i].height, 0.01) << c.width << "x" << c.height;
        }
    }
}

TEST_F(RectTransformTest, AnchorsPivotAndPositionPlaceTheRectangleInItsParent) {
    struct Case {
        Vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        Rect world;
    };
    // The parent covers the canvas: 1080 x 1920 units, 540 x 960 pixels.
    for (const Case& c : {
             Case{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {220, 455, 100, 50}},
             Case{{0, 1}, {0, 1}, {0, 1}, {40, -60}, {200, 100}, {20, 880, 100, 50}},
             Case{{1, 0}, {1, 0}, {1, 0}, {-40, 40}, {200, 100}, {420, 20, 100, 50}},
             // Stretched across the top with 40-unit margins, 300 units tall.
             Case{{0, 1}, {1, 1}, {0.5f, 1}, {0, -100}, {-80, 300}, {20, 760, 500, 150}},
             // Stretched over everything, inset by offsets of 100 units.
             Case{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-200, -200}, {50, 50, 440, 860}},
         }) {
        GameObject* o = GameObject::Create("E", canvasObject);
        RectTransform* rt = o->AddComponent<RectTransform>();
        rt->SetAnchors(c.anchorMin, c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetSizeDelta(c.sizeDelta);
        rt->SetAnchoredPosition(c.anchored);
        Rect r = WorldRect(*rt);
        EXPECT_NEAR(r.x, c.world.x, 0.01) << c.anchored.x << "," << c.anchored.y;
        EXPECT_NEAR(r.y, c.world.y, 0.01) << c.anchored.x << "," << c.anchored.y;
        EXPECT_NEAR(r.width, c.world.width, 0.01);
        EXPECT_NEAR(r.height, c.world.height, 0.01);
        GameObject::Destroy(o);
        app.RunFrame();
    }
}

TEST_F(RectTransformTest, OffsetsMoveOneCornerAndKeepTheOther) {
    GameObject* o = Stretched("E", canvasObject);
    RectTransform* rt = o->GetComponent<RectTransform>();
    rt->SetOffsetMin({30, 40});
    // Setting the upper-right offset must leave the lower-left one as it was, which is why both
    // are read back only after the two calls.
    rt->SetOffsetMax({-50, -60});
    EXPECT_EQ(rt->OffsetMin(), Vec2(30, 40));
    EXPECT_EQ(rt->OffsetMax(), Vec2(-50, -60));
    Rect r = WorldRect(*rt);
    EXPECT_NEAR(r.x, 15, 0.01);
    EXPECT_NEAR(r.y, 20, 0.01);
    // The right edge is 1080 - 50 = 1030 units, or 515 pixels, and the top edge 1920 - 60 = 1860
    // units, or 930 pixels.
    EXPECT_NEAR(r.xMax(), 540 - 25, 0.01);
    EXPECT_NEAR(r.yMax(), 960 - 30, 0.01);
}

TEST_F(RectTransformTest, StretchedChildrenFollowTheirParentsSizeAndOutsideMovesAreKept) {
    GameObject* panel = Element("Panel", canvasObject, {100, 100, 400, 400});
    GameObject* child = Stretched("Child", panel);
    RectTransform* rt = child->GetComponent<RectTransform>();
    EXPECT_NEAR(WorldRect(*rt).width, 200, 0.01);
    panel->GetComponent<RectTransform>()->SetSizeDelta({600, 400});
    // Only the parent was changed and no frame has run, so the child's new width of 600 / 2 pixels
    // must be worked out when its corners are read.
    EXPECT_NEAR(WorldRect(*rt).width, 300, 0.01);
    // A shake moves the Transform; the anchored position takes the move in.
    GameObject* marker = Element("Marker", canvasObject, {0, 0, 10, 10});
    RectTransform* m = marker->GetComponent<RectTransform>();
    Vec2 before = m->AnchoredPosition();
    marker->GetTransform().SetLocalPosition(marker->GetTransform().LocalPosition() + Vec3(7, 3, 0));
    EXPECT_EQ(m->AnchoredPosition(), before + Vec2(7, 3));
}

TEST_F(RectTransformTest, BoundsInAnotherElementSpanTheRotatedCorners) {
    GameObject* a = Element("A", canvasObject, {0, 0, 100, 100});
    GameObject* b = Element("B", canvasObject, {500, 500, 200, 100});
    // Element puts the pivot at the centre, so the quarter turn swaps width and height but leaves
    // the centre where it was.
    b->GetTransform().SetLocalEulerAngles({0, 0, 90});
    Rect bounds = b->GetComponent<RectTransform>()->BoundsIn(*a->GetComponent<RectTransform>());
    // B's centre is 550 units right and 500 up of A's centre; turned, it is 100 wide and 200 tall.
    EXPECT_NEAR(bounds.center().x, 550, 0.01);
    EXPECT_NEAR(bounds.center().y, 500, 0.01);
    EXPECT_NEAR(bounds.width, 100, 0.01);
    EXPECT_NEAR(bounds.height, 200, 0.01);
}
}  // namespace
