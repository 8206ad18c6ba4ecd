/*
 * Arranges a small canvas, calls BuildUiDrawList and checks the items it returns: which graphics
 * appear, in what order, and with what colour, screen rectangle, clip and vertices. The list is
 * built anew by each call, so a change to a component shows in the next call. The canvas here has
 * two units to a screen pixel, which is why expected screen rectangles are half the authored ones.
 * A separate table checks how colour channels become bytes.
 */
#include <gtest/gtest.h>

#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiQuery.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
using DrawListTest = UiTest;

// Halves the alpha of every vertex, to show that modifiers see the mesh before the renderer.
class HalfAlpha : public MeshModifier {
public:
    // Edits the vertices in place and records the rectangle it was given. The division is of
    // integers, so an alpha of 255 becomes 127.
    void ModifyMesh(std::vector<UiVertex>& vertices, const Rect& rect) override {
        seen = rect;
        for (UiVertex& v : vertices) v.color[3] /= 2;
    }
    Rect seen;
};

TEST_F(DrawListTest, ListsVisibleGraphicsInDrawingOrderWithTheirScreenPlaceAndOpacity) {
    GameObject* form = Element("Form", canvasObject, {0, 0, 1080, 1920});
    FadeGroup* group = form->AddComponent<FadeGroup>();
    group->SetAlpha(0.5f);
    GameObject* back = Element("Back", form, {0, 0, 1080, 1920});
    back->AddComponent<Image>()->SetColor({0, 0, 1, 1});
    GameObject* play = Element("Play", form, {340, 100, 400, 200});
    Image* playImage = play->AddComponent<Image>();
    playImage->SetSprite("nothing_by_this_name");
    play->AddComponent<Button>();
    GameObject* text = Element("Text", play, {0, 0, 400, 200});
    // The sprite tag splits the text into three runs: the words before it, the gem and the closing
    // bracket.
    text->AddComponent<Label>()->SetText("Play (-5 <sprite name=\"gem\">)");
    GameObject* hidden = Element("Hidden", form, {0, 0, 10, 10});
    hidden->AddComponent<Image>();
    hidden->SetActive(false);
    Element("EmptyLabel", form, {0, 0, 10, 10})->AddComponent<Label>();

    auto items = BuildUiDrawList();
    // Back, Play and Text remain, parents ahead of children. The inactive image and the label
    // without text yield no item.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, UiDrawItem::Kind::Image);
    EXPECT_EQ(items[0].color, (Color{0, 0, 1, 0.5f}));
    // The group's 0.5 is multiplied in: 0.5 × 255 = 127.5, which rounds to the even 128.
    EXPECT_EQ(items[0].vertices[0].color[3], 128);
    EXPECT_EQ(items[1].image, playImage);
    EXPECT_EQ(items[1].screenRect, (Rect{170, 50, 200, 100}));
    EXPECT_EQ(items[1].texture, "missing");
    EXPECT_EQ(items[2].kind, UiDrawItem::Kind::Text);
    EXPECT_EQ(items[2].label->Runs().size(), 3u);
    EXPECT_EQ(items[2].screenRect, (Rect{170, 50, 200, 100}));

    // A pressed button tints its image; a closed form draws nothing.
    PointerEvents::Press({270, 100});
    EXPECT_LT(BuildUiDrawList()[1].color.r, 1);
    // The press is held in static state, so it is ended here instead of lasting beyond the check.
    PointerEvents::Cancel();
    group->SetAlpha(0);
    EXPECT_TRUE(BuildUiDrawList().empty());
    EXPECT_FALSE(UiQuery::IsVisible(*play));
}

// The viewport covers 100 to 300 canvas units, or 50 to 150 pixels. The second image starts at
// 600, wholly beyond it, and is left out of the list instead of being clipped to nothing.
TEST_F(DrawListTest, MasksClipAndModifiersShapeTheMesh) {
    GameObject* viewport = Element("Viewport", canvasObject, {100, 100, 200, 200});
    viewport->AddComponent<RectMask>();
    GameObject* inside = Element("Inside", viewport, {50, 50, 50, 50});
    inside->AddComponent<Image>();
    HalfAlpha* modifier = inside->AddComponent<HalfAlpha>();
    Element("Outside", viewport, {500, 500, 50, 50})->AddComponent<Image>();

    auto items = BuildUiDrawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].clipped);
    EXPECT_EQ(items[0].clip, (Rect{50, 50, 100, 100}));
    EXPECT_EQ(items[0].vertices[0].color[3], 127);
    // The modifier gets the rectangle in the element's own canvas units around its centre, not in
    // screen pixels.
    EXPECT_EQ(modifier->seen, (Rect{-25, -25, 50, 50}));
    modifier->SetEnabled(false);
    EXPECT_EQ(BuildUiDrawList()[0].vertices[0].color[3], 255);
}

TEST(ColorBytes, RoundHalvesToEven) {
    struct Case {
        float channel;
        int byte;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 255}, Case{-0.5f, 0}, Case{2, 255}, Case{0.5f, 128},
                          Case{0.5f / 255, 0}, Case{1.5f / 255, 2}, Case{2.5f / 255, 2}}) {
        EXPECT_EQ(ColorChannelToByte(c.channel), c.byte) << c.channel;
    }
}
}  // namespace
