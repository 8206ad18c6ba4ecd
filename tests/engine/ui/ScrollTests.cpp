/*
 * Scrolls a list of ten buttons by code, drag, wheel and scrollbar, and checks where the items
 * land and which get clicked. The ScrollRect turns its normalised position, 1 at the top and 0 at
 * the bottom, into an offset of the content inside the viewport. The layout group sets the
 * content's height, and with it how far the list can travel: 2220 - 1000 = 1220 units. View and
 * scrollbar keep each other in step, with only the bar's notifications moving the view. A last
 * test checks row alignment without a canvas.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/LayoutGroup.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "engine/ui/Scrollbar.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
// A vertical list: a 600 x 1000 viewport at (200, 200) with ten 200-unit items and 20 units of
// spacing and padding, authored the way a screen would be.
constexpr const char* ListJson = R"({
  "name": "Scroll View",
  "components": [
    {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
     "anchoredPosition": [200, 200], "sizeDelta": [600, 1000]},
    {"type": "Image", "color": "#00000040"},
    {"type": "ScrollRect", "content": "Viewport/Content", "viewport": "Viewport", "vertical": true,
     "verticalScrollbar": "Scrollbar"}
  ],
  "children": [
    {"name": "Viewport", "components": [
       {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       {"type": "RectMask"}],
     "children": [
       {"name": "Content", "components": [
          {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 0]},
          {"type": "VerticalLayoutGroup", "padding": {"top": 20, "bottom": 20, "left": 20, "right": 20},
           "spacing": 20, "expandChildWidth": true, "fitContent": true}]}
     ]},
    {"name": "Scrollbar", "components": [
       {"type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 1], "pivot": [0, 0.5], "sizeDelta": [30, 0]},
       {"type": "Image"},
       {"type": "Scrollbar", "direction": "BottomToTop", "handleRect": "Scrollbar/Handle"}],
     "children": [
       {"name": "Handle", "components": [{"type": "RectTransform", "sizeDelta": [0, 0]}, {"type": "Image"}]}
     ]}
  ]
})";

class ScrollTest : public UiTest {
protected:
    ScrollTest() {
        // The component paths in the JSON start from this root object, even the scrollbar's own
        // "Scrollbar/Handle".
        view = FromJson(ListJson, canvasObject);
        scroll = view->GetComponent<ScrollRect>();
        content = view->Find("Viewport/Content");
        for (int i = 0; i < 10; ++i) {
            // Only the height of 200 matters here; the layout group sets each item's position and
            // stretches its width.
            GameObject* item = Element("Item" + std::to_string(i), content, {0, 0, 100, 200});
            item->AddComponent<Image>();
            item->AddComponent<Button>()->OnClick().AddListener([this, i] { clicked.push_back(i); });
        }
        // Runs one frame so that each test begins with the list laid out and resting at the top.
        app.RunFrame();
    }
    void TearDown() override { PointerEvents::Cancel(); }
    Rect ItemRect(int i) {
        auto c = content->Find("Item" + std::to_string(i))->GetComponent<RectTransform>()->WorldCorners();
        // World corners are in screen pixels, and doubling them undoes the canvas scale of 0.5.
        return {c[0].x * 2, c[0].y * 2, (c[2].x - c[0].x) * 2, (c[2].y - c[0].y) * 2};  // canvas units
    }
    GameObject* view = nullptr;
    ScrollRect* scroll = nullptr;
    GameObject* content = nullptr;
    std::vector<int> clicked;
};

TEST_F(ScrollTest, TheLayoutStacksItemsAndSizesTheContent) {
    // 10 × 200 + 9 × 20 + 2 × 20 = 2220 units tall, the viewport's width.
    RectTransform* rt = content->GetComponent<RectTransform>();
    rt->Refresh();
    Vec2 size = rt->Size();
    EXPECT_NEAR(size.y, 2220, 0.01);
    EXPECT_NEAR(size.x, 600, 0.01);
    // The viewport's top is at 1200, so after 20 units of padding the first item spans y 980 to
    // 1180. Its width is 600 less 20 on each side.
    EXPECT_EQ(ItemRect(0), (Rect{220, 200 + 1000 - 20 - 200, 560, 200}));
    EXPECT_EQ(ItemRect(1).yMax(), ItemRect(0).yMin() - 20);
    // An inactive item leaves no gap.
    content->Find("Item1")->SetActive(false);
    // Item 2 moves up into the place item 1 had, one spacing of 20 below item 0.
    EXPECT_EQ(ItemRect(2).yMax(), ItemRect(0).yMin() - 20);
}

TEST_F(ScrollTest, NormalisedPositionRunsFromTheTopAtOneToTheBottomAtZero) {
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1, 1e-4);
    scroll->SetVerticalNormalizedPosition(0);
    // The last item's lower edge rests on the viewport's bottom, after the padding.
    EXPECT_NEAR(ItemRect(9).yMin(), 200 + 20, 0.01);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0, 1e-4);
    for (float asked : {0.5f, 2.0f, -1.0f, std::nanf("")}) {
        // Starting each round from 0.25 makes the NaN case visible: a NaN must leave the position
        // at 0.25, while 2 and -1 are clamped to 1 and 0.
        scroll->SetVerticalNormalizedPosition(0.25f);
        scroll->SetVerticalNormalizedPosition(asked);
        float expected = std::isnan(asked) ? 0.25f : math::Clamp01(asked);
        EXPECT_NEAR(scroll->VerticalNormalizedPosition(), expected, 1e-4) << asked;
    }
}

TEST_F(ScrollTest, TheScrollbarFollowsTheViewAndMovesIt) {
    Scrollbar* bar = view->Find("Scrollbar")->GetComponent<Scrollbar>();
    int notified = 0;
    bar->OnValueChanged().AddListener([&](float) { ++notified; });
    scroll->SetVerticalNormalizedPosition(0.3f);
    EXPECT_NEAR(bar->Value(), 0.3f, 1e-4);
    // The handle's share of the track is the viewport's share of the content, about 0.45.
    EXPECT_NEAR(bar->Size(), 1000.0f / 2220, 1e-4);
    // A bar that follows the view does so silently; a notification here would send the change back
    // to the view.
    EXPECT_EQ(notified, 0);
    bar->SetValue(0.8f);
    EXPECT_EQ(notified, 1);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0.8f, 1e-4);
    bar->SetValueWithoutNotify(0.1f);
    EXPECT_EQ(notified, 1);
    // The view learns of the bar's changes through its notification, so a silent change leaves it
    // at 0.8.
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0.8f, 1e-4);
}

TEST_F(ScrollTest, DraggingScrollsInsteadOfClickingAndHiddenItemsCannotBeHit) {
    Vec2 onItem0 = ItemRect(0).center();
    PointerEvents::Press(Screen(onItem0));
    // Moving this far turns the press into a drag, so the release at the end clicks nothing.
    PointerEvents::Move(Screen(onItem0 + Vec2(0, 100)));
    PointerEvents::Move(Screen(onItem0 + Vec2(0, 400)));
    PointerEvents::Release(Screen(onItem0 + Vec2(0, 400)));
    EXPECT_TRUE(clicked.empty());
    // The content follows the pointer by the full 400 units, with nothing lost to the distance
    // that started the drag.
    EXPECT_NEAR(ItemRect(0).center().y, onItem0.y + 400, 0.01);
    // Dragging past the end stops at the end.
    PointerEvents::Press(Screen(onItem0));
    PointerEvents::Move(Screen(onItem0 + Vec2(0, 5000)));
    PointerEvents::Release(Screen(onItem0 + Vec2(0, 5000)));
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0, 1e-4);
    // Half way, item 0 lies above the viewport but on the screen: the mask keeps it from the pointer.
    scroll->SetVerticalNormalizedPosition(0.5f);
    // At 0.5 the content has moved up by 1220 / 2 = 610, so item 0's centre goes from y 1080 to
    // 1690, between the viewport's top and the screen's.
    Vec2 hidden = ItemRect(0).center();
    ASSERT_GT(hidden.y, 1200);
    ASSERT_LT(hidden.y, 1920);
    PointerEvents::Press(Screen(hidden));
    PointerEvents::Release(Screen(hidden));
    EXPECT_TRUE(clicked.empty());
    // A short tap on a visible item clicks it.
    Vec2 onItem5 = ItemRect(5).center();
    PointerEvents::Press(Screen(onItem5));
    // Three units are 1.5 pixels, too little to count as a drag, so the press still ends in a
    // click.
    PointerEvents::Move(Screen(onItem5 + Vec2(3, 3)));
    PointerEvents::Release(Screen(onItem5 + Vec2(3, 3)));
    EXPECT_EQ(clicked, std::vector<int>{5});
}

TEST_F(ScrollTest, TheWheelScrollsTheViewUnderThePointer) {
    Vec2 inside = ItemRect(0).center();
    PointerEvents::Wheel(Screen(inside), -2);  // two notches down
    // A negative amount scrolls towards the end of the list, which moves the items up by one
    // WheelStep per notch.
    EXPECT_NEAR(ItemRect(0).center().y, inside.y + 2 * PointerEvents::WheelStep, 0.01);
    PointerEvents::Wheel(Screen(inside), 5);  // back up, stopping at the top
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1, 1e-4);
    // The view covers x 200 to 800 and y 200 to 1200, so this point misses it and the position
    // stays at 1.
    PointerEvents::Wheel(Screen({1000, 1800}), -2);  // outside the view
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1, 1e-4);
}

TEST_F(ScrollTest, PressingAScrollbarSetsItsValueFromThePointer) {
    Scrollbar* bar = view->Find("Scrollbar")->GetComponent<Scrollbar>();
    std::vector<float> values;
    bar->OnValueChanged().AddListener([&](float v) { values.push_back(v); });
    // It starts at the view's position, the top. The track runs from y 200 to 1200 at x 800..830.
    EXPECT_EQ(bar->Value(), 1);
    PointerEvents::Press(Screen({815, 201}));
    PointerEvents::Move(Screen({815, 700}));
    PointerEvents::Release(Screen({815, 700}));
    // One value comes from the press and one from the move; releasing at the same point adds none.
    ASSERT_EQ(values.size(), 2u);
    // A plain fraction of the track would give 0.001 at y 201, which is outside the tolerance, so
    // values close to the end must be clamped to 0.
    EXPECT_NEAR(values[0], 0, 1e-4);
    EXPECT_NEAR(values[1], 0.5f, 1e-3);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0.5f, 1e-3);
}

TEST(LayoutGroup, HorizontalRowsAlignAndShareTheirLength) {
    struct Case {
        const char* alignment;
        bool expand;
        float firstX, firstY, width;
    };
    // A 1000 x 300 row with padding 10 and spacing 20 holding three 100 x 100 children; x and y
    // are the first child's lower-left corner in the row's own space (centre origin).
    for (const Case& c :
         {Case{"UpperLeft", false, -490, 40, 100}, Case{"MiddleCenter", false, -170, -50, 100},
          Case{"LowerRight", false, 150, -140, 100}, Case{"MiddleLeft", true, -490, -50, 313.333f}}) {
        // This test does not use the fixture, so each case builds its own application and empty
        // scene.
        Application app{PlatformServices{}};
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        std::string json =
            std::string(R"({"components":[{"type":"RectTransform","sizeDelta":[1000,300]},
            {"type":"HorizontalLayoutGroup","padding":{"left":10,"right":10,"top":10,"bottom":10},"spacing":20,
             "childAlignment":")") +
            c.alignment + R"(","expandChildWidth":)" + (c.expand ? "true" : "false") +
            R"(}], "children":[{"name":"A","components":[{"type":"RectTransform","sizeDelta":[100,100]}]},
            {"name":"B","components":[{"type":"RectTransform","sizeDelta":[100,100]}]},
            {"name":"C","components":[{"type":"RectTransform","sizeDelta":[100,100]}]}]})";
        GameObject* row = Instantiate(*Assets::Parse("tests/row", json));
        RectTransform* a = row->Find("A")->GetComponent<RectTransform>();
        Rect r = a->BoundsIn(*row->GetComponent<RectTransform>());
        // The row spans -500 to 500 by -150 to 150, and its children take 3 * 100 + 2 * 20 = 340
        // units. Upper left starts at -500 + 10 = -490, centred at -340 / 2 = -170 and lower right
        // at 500 - 10 - 340 = 150. Expanding shares 1000 - 20 - 40 = 940 units among three, or
        // 313.333 each.
        EXPECT_NEAR(r.x, c.firstX, 0.01) << c.alignment;
        EXPECT_NEAR(r.y, c.firstY, 0.01) << c.alignment;
        EXPECT_NEAR(r.width, c.width, 0.01) << c.alignment;
    }
}
}  // namespace
