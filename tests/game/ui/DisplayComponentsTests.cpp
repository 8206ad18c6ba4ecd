/*
 * Checks four components that adjust how UI elements are drawn or placed: a corner gradient, an
 * inset to the safe area, child positions that follow a picture's size, and a scrolling texture.
 * The gradient is called directly on vertices built by hand and needs no game. The others sit on
 * objects in the fixture's headless game, where a test changes the screen, the size or the frame
 * time, runs frames and reads the resulting rectangle.
 */
#include "engine/ui/Canvas.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Sprite.hpp"
#include "game/ui/components/PinToSafeArea.hpp"
#include "game/ui/components/ScaleChildrenPosition.hpp"
#include "game/ui/components/ScrollingImage.hpp"
#include "game/ui/components/UIGradient.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// Builds one quad in the order lower left, upper left, upper right, lower right. The gradient test
// relies on that order when it indexes v[0] to v[3].
std::vector<UiVertex> Corners(const Rect& r, std::array<uint8_t, 4> color = {255, 255, 255, 255}) {
    std::vector<UiVertex> v;
    for (Vec2 p : {Vec2(r.xMin(), r.yMin()), Vec2(r.xMin(), r.yMax()), Vec2(r.xMax(), r.yMax()),
                   Vec2(r.xMax(), r.yMin())})
        v.push_back({p, {0, 0}, color});
    return v;
}
using Bytes = std::array<uint8_t, 4>;
}  // namespace

TEST(UIGradientTest, ColoursEachCornerAlongTheAngle) {
    UIGradient gradient;
    gradient.color1 = Color(1, 0, 0, 1);
    gradient.color2 = Color(0, 0, 1, 1);
    // With equal sides the aspect ratio is 1, so it cannot influence the expected colours.
    const Rect square{-50, -50, 100, 100};
    struct Case {
        float angle;
        Bytes lowerLeft, upperLeft, upperRight, lowerRight;
    };
    const Bytes red{255, 0, 0, 255}, blue{0, 0, 255, 255}, half{128, 0, 128, 255};
    // color1 lies at the top for 0 degrees, on the right for 90 and at the bottom for 180. At 45
    // it is in the upper right with color2 opposite, and the other two corners get the midpoint,
    // where 127.5 rounds to 128.
    for (const Case& c : {Case{0, blue, red, red, blue}, Case{90, blue, blue, red, red},
                          Case{180, red, blue, blue, red}, Case{45, blue, half, red, half}}) {
        gradient.angle = c.angle;
        auto v = Corners(square);
        gradient.ModifyMesh(v, square);
        EXPECT_EQ(v[0].color, c.lowerLeft) << c.angle;
        EXPECT_EQ(v[1].color, c.upperLeft) << c.angle;
        EXPECT_EQ(v[2].color, c.upperRight) << c.angle;
        EXPECT_EQ(v[3].color, c.lowerRight) << c.angle;
    }

    // The vertex colour multiplies the gradient, rounding halves to even: 255 * 0.5 = 127.5 -> 128,
    // 0.5 * 0.5 * 255 = 63.75 -> 64.
    gradient.angle = 0;
    // Equal ends make the gradient one flat colour, so the first corner is enough to check. Green
    // stays 128 * 1 = 128 and the vertex alpha of 0 stays 0.
    gradient.color1 = gradient.color2 = Color(0.5f, 1, 0.25f, 1);
    auto v = Corners(square, {255, 128, 255, 0});
    gradient.ModifyMesh(v, square);
    EXPECT_EQ(v[0].color, (Bytes{128, 128, 64, 0}));

    gradient.SetEnabled(false);
    v = Corners(square);
    gradient.ModifyMesh(v, square);
    EXPECT_EQ(v[0].color, (Bytes{255, 255, 255, 255})) << "a disabled modifier changes nothing";
}

TEST(UIGradientTest, TheDirectionFollowsTheRectanglesAspectUnlessIgnored) {
    UIGradient gradient;
    gradient.angle = 45;
    gradient.ignoreRatio = false;
    // At 45 degrees both parts start equal. The 2:1 rectangle turns them into 1:2, and normalising
    // by the square root of 5 gives 0.447 and 0.894.
    Vec2 wide = gradient.Direction({0, 0, 200, 100});
    EXPECT_NEAR(wide.x, 0.447f, 1e-3f);
    EXPECT_NEAR(wide.y, 0.894f, 1e-3f);
    gradient.ignoreRatio = true;
    Vec2 plain = gradient.Direction({0, 0, 200, 100});
    EXPECT_NEAR(plain.x, 0.7071f, 1e-3f);
    EXPECT_NEAR(plain.y, 0.7071f, 1e-3f);
    gradient.ignoreRatio = false;
    // Along an axis one part is zero, so the aspect ratio has nothing to scale and the direction
    // stays (0, 1).
    gradient.angle = 90;
    Vec2 vertical = gradient.Direction({0, 0, 200, 100});
    EXPECT_NEAR(vertical.x, 0, 1e-6f);
    EXPECT_NEAR(vertical.y, 1, 1e-6f);
}

TEST_F(FormsTest, PinToSafeAreaInsetsItsElementInCanvasUnitsWhenTheSafeAreaChanges) {
    auto& screen = static_cast<VirtualScreen&>(*game.app.Services().screen);
    screen.width = 1080;
    screen.height = 1920;
    screen.safeArea = {0, 60, 1080, 1780};  // a notch at the top, a gesture bar at the bottom
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    GameObject* area = GameObject::Create("SafeArea", canvas);
    auto& rect = *area->AddComponent<RectTransform>();
    // Stretched over the whole parent with no extra size, the element starts with zero offsets, so
    // what is read later is the inset alone.
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetSizeDelta({0, 0});
    auto& pin = *area->AddComponent<PinToSafeArea>();
    game.app.RunFrames(2);
    EXPECT_EQ(pin.LastSafeArea(), screen.safeArea);
    // The bottom inset is 60 and the top one is 1920 - 60 - 1780 = 80. The upper offset is
    // negative because it points inwards from the top right corner.
    EXPECT_EQ(rect.OffsetMin(), Vec2(0, 60));
    EXPECT_EQ(rect.OffsetMax(), Vec2(0, -80));

    // A screen of half the pixels: the canvas keeps its units, so the insets keep theirs.
    screen.width = 540;
    screen.height = 960;
    // One pixel is now two canvas units: left 20 gives 40, bottom 30 gives 60, right 540 - 520 =
    // 20 gives -40, and top 960 - 920 = 40 gives -80. The size 500 x 890 becomes 1000 x 1780.
    screen.safeArea = {20, 30, 500, 890};
    game.app.RunFrames(2);
    EXPECT_EQ(rect.OffsetMin(), Vec2(40, 60));
    EXPECT_EQ(rect.OffsetMax(), Vec2(-40, -80));
    EXPECT_EQ(rect.Size(), Vec2(1000, 1780));
}

TEST_F(FormsTest, ScaleChildrenPositionKeepsChildrenOnTheSameSpotsOfThePicture) {
    Sprite sprite;
    sprite.name = "test_board";
    sprite.width = 200;
    sprite.height = 100;
    sprite.pixels.assign(200 * 100 * 4, 255);
    // Registered before the template is instantiated, because its Image refers to the sprite by
    // name. The sprite's 200 x 100 is the size the unscaled positions belong to.
    SpriteRegistry::Add(sprite);
    auto asset = Assets::Parse("test/Board", R"({"name": "Board", "components": [
        {"type": "RectTransform", "sizeDelta": [200, 100]}, {"type": "Image", "sprite": "test_board"},
        {"type": "ScaleChildrenPosition", "children": ["Pin"], "unscaledPositions": [[50, -20]]}],
      "children": [{"name": "Pin", "components": [{"type": "RectTransform", "anchoredPosition": [50, -20]}]}]})");
    GameObject* board = Instantiate(*asset);
    auto& pin = *board->Find("Pin")->GetComponent<RectTransform>();
    game.app.RunFrames(2);
    EXPECT_EQ(pin.AnchoredPosition(), Vec2(50, -20)) << "laid out for the sprite's own size";
    // Width doubles and height halves against the sprite, so (50, -20) becomes (50 * 2, -20 * 0.5)
    // = (100, -10).
    board->GetComponent<RectTransform>()->SetSizeDelta({400, 50});
    game.app.RunFrames(1);
    EXPECT_EQ(pin.AnchoredPosition(), Vec2(100, -10));
}

TEST_F(FormsTest, ScrollingImageMovesItsTextureAndWrapsBelowTheMinimum) {
    auto asset = Assets::Parse("test/Stripes", R"({"name": "Stripes", "components": [
        {"type": "RectTransform"}, {"type": "RawImage", "uvRect": [0.5, 0, 2, 1]},
        {"type": "ScrollingImage", "speed": 1.5}]})");
    GameObject* stripes = Instantiate(*asset);
    auto& image = *stripes->GetComponent<RawImage>();
    // Each frame moves the offset by 1.5 * 0.2 = 0.3: from 0.5 to 0.2, then to -0.1, which is
    // replaced by exactly 1 and not by 0.9, then to 0.7.
    game.app.RunFrames(1, 0.2f);
    EXPECT_NEAR(image.UvRect().x, 0.2f, 1e-5f);
    EXPECT_EQ(image.UvRect().width, 2) << "only the offset moves";
    game.app.RunFrames(1, 0.2f);
    EXPECT_EQ(image.UvRect().x, 1) << "below 0 it wraps back to 1";
    game.app.RunFrames(1, 0.2f);
    EXPECT_NEAR(image.UvRect().x, 0.7f, 1e-5f);
}
