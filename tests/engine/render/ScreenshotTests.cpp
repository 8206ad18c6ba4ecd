/*
 * Renders whole frames in a 540 x 960 window and judges them by the colour of single pixels,
 * counted from the bottom left. Each test sets up the sky-coloured camera, builds meshes or a
 * canvas, takes a frame and probes places where the geometry says what must show. Input goes
 * through the same queue and frame loop, so a click is checked by what is drawn or counted
 * afterwards. Pixel positions are worked out from the canvas scale, and a change to window size or
 * layout means working them out again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/Template.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/Sprite.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/support/TempDir.hpp"

TEST_F(GlFrame, SceneUnderTheMainCameraWithLightOrderAndClipping) {
    ASSERT_TRUE(Ready());
    Camera* camera = SkyCamera();
    camera->SetFarClipPlane(100);
    Mesh("Box", {0, 0, 0}, {1, 0, 0, 1});
    Mesh("Box", {-1.2f, 0, 0}, {0, 1, 0, 1})->GetTransform().SetLocalScale({0.5f, 0.5f, 0.5f});
    Mesh("Sphere", {0.6f, 0, -2}, {0, 0, 1, 0.5f});  // glass in front of the red box's right half
    Mesh("Box", {0, 3, 150}, {0, 0, 0, 1})
        ->GetTransform()
        .SetLocalScale({50, 50, 1});  // beyond the far plane
    Bitmap frame = Frame();
    // The probes below are fixed pixel positions, so a frame of another size ends the test here.
    ASSERT_EQ(frame.width, 540);
    ASSERT_EQ(frame.height, 960);
    EXPECT_TRUE(Near(At(frame, 5, 955), Sky)) << "the background is the camera's colour";
    EXPECT_TRUE(Near(At(frame, 270, 900), Sky)) << "the far box is clipped away";
    Color red = At(frame, 240, 480);
    EXPECT_GT(red.r, 0.5f);
    EXPECT_LT(red.g, 0.1f) << "the front face of the box, lit";
    Color green = At(frame, 60, 480);
    EXPECT_GT(green.g, 0.3f);
    EXPECT_LT(green.r, 0.1f);
    // Right of the centre the half-transparent blue sphere covers the red box. Blending leaves
    // both channels raised: blue alone would mean no blending, red alone a wrong draw order.
    Color glass = At(frame, 345, 480);
    EXPECT_GT(glass.b, 0.25f) << "the sphere is drawn over the box";
    EXPECT_GT(glass.r, 0.2f) << "and the box shows through it";
    // The two near boxes and the sphere count; the box past the far plane does not.
    EXPECT_EQ(Graphics::LastFrame().meshes, 3);

    // Ambient light keeps faces turned from the sun visible.
    camera->GetTransform().SetPosition({0, 0, 5});
    // From z 5 and turned half round, the camera looks back at the red box's other face, and the
    // sphere at z -2 is now behind the box. The centre pixel therefore shows a face that was
    // hidden in the first frame.
    camera->GetTransform().SetRotation(math::Euler({0, 180, 0}));
    Color back = At(Frame(), 270, 480);
    EXPECT_GT(back.r, 0.2f);
}

TEST_F(GlFrame, UiTextImagesFillsFadesAndClipsOverTheScene) {
    ASSERT_TRUE(Ready());
    SkyCamera();
    Sprite red;
    red.name = "test-red";
    red.width = red.height = 8;
    red.pixels.assign(8 * 8 * 4, 255);
    // Four bytes per pixel: all were set to 255 above, and clearing the second and third leaves
    // opaque red.
    for (size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i + 1] = red.pixels[i + 2] = 0;
    // Images refer to sprites by name, so this one is registered before the bar below asks for it.
    SpriteRegistry::Add(red);

    // Two canvas units make one pixel, and positions count from the centre: y 760 is 380 pixels
    // above 480, which gives 860.
    GameObject* canvas = MakeCanvas();
    // A title at the top: 800 x 160 units = 400 x 80 pixels centred at (270, 860).
    GameObject* title = Element("Title", canvas, {0, 760}, {800, 160});
    auto* label = title->AddComponent<Label>();
    label->SetText("Settings");
    label->SetFontSize(90);
    label->SetColor(Color::White());
    // A half-filled bar: 400 x 100 pixels centred at (270, 480).
    GameObject* bar = Element("Bar", canvas, {0, 0}, {800, 200});
    auto* image = bar->AddComponent<Image>();
    image->SetSprite("test-red");
    image->SetType(ImageType::Filled);
    image->SetFillMethod(FillMethod::Horizontal);
    // The bar spans x 70 to 470. Half filled, it is red from 70 to 270, so the probes at 100 and
    // 440 fall on either side of the edge.
    image->SetFillAmount(0.5f);
    // A faded-out panel that must not show at all.
    GameObject* hidden = Element("Hidden", canvas, {0, -300}, {800, 200});  // at (270, 330)
    hidden->AddComponent<Image>()->SetColor({0, 0, 0, 1});
    // The image itself is opaque black, so the group's opacity alone has to hide it.
    hidden->AddComponent<FadeGroup>()->SetAlpha(0);
    // A mask 200 x 100 pixels wide at (270, 200) over a child twice as wide.
    GameObject* mask = Element("Mask", canvas, {0, -560}, {400, 200});
    mask->AddComponent<RectMask>();
    // The child spans x 70 to 470 and the mask 170 to 370. The probe at 120 is inside the child
    // but outside the mask, so black there would mean that clipping failed.
    Element("Wide", mask, {0, 0}, {800, 200})->AddComponent<Image>()->SetColor({0, 0, 0, 1});

    Bitmap frame = Frame();
    // Left, bottom, width and height: 270 - 200 = 70 and 860 - 40 = 820. The strip checked beside
    // it ends at x 60, ten pixels short of the title.
    const Rect titleRect{70, 820, 400, 80};
    EXPECT_GT(CountUnlike(frame, titleRect, Sky), 400) << "the title's glyphs are drawn in its rectangle";
    EXPECT_EQ(CountUnlike(frame, {0, 820, 60, 80}, Sky), 0) << "and nothing beside it";
    EXPECT_GT(Graphics::LastFrame().glyphs, 6);

    EXPECT_TRUE(Near(At(frame, 100, 480), {1, 0, 0, 1})) << "the filled half of the bar";
    EXPECT_TRUE(Near(At(frame, 440, 480), Sky)) << "the empty half of the bar";
    EXPECT_TRUE(Near(At(frame, 270, 330), Sky)) << "a group at opacity 0 draws nothing";
    EXPECT_TRUE(Near(At(frame, 270, 200), {0, 0, 0, 1})) << "inside the mask";
    EXPECT_TRUE(Near(At(frame, 120, 200), Sky)) << "outside the mask the wide child is clipped";

    hidden->GetComponent<FadeGroup>()->SetAlpha(0.5f);
    // Black at half opacity over the sky leaves half of the sky's colour.
    EXPECT_TRUE(Near(At(Frame(), 270, 330), Sky * 0.5f)) << "half opacity blends with what is below";
}

TEST_F(GlFrame, AClickThroughTheInputPathOpensAPopup) {
    ASSERT_TRUE(Ready());
    SkyCamera();
    GameObject* canvas = MakeCanvas();
    GameObject* settingsButton = Element("Settings", canvas, {400, 800}, {160, 160});  // 80 px at (470, 880)
    settingsButton->AddComponent<Image>()->SetColor({0.2f, 0.2f, 0.2f, 1});
    GameObject* popup = Element("Popup", canvas, {0, 0}, {900, 900});
    popup->AddComponent<Image>()->SetColor({1, 1, 0, 1});
    // The popup covers the centre pixel once active, so it starts inactive and the first probe
    // there must find sky.
    popup->SetActive(false);
    settingsButton->AddComponent<Button>()->OnClick().AddListener([popup] { popup->SetActive(true); });
    EXPECT_TRUE(Near(At(Frame(), 270, 480), Sky));

    // Press and release are handled in separate frames. The release is two pixels away on each
    // axis but still inside the button, which spans 430 to 510 by 840 to 920, so it still counts
    // as a click.
    Input::Enqueue(InputEvent::MousePressed(0, {470, 880}));
    app->RunFrame();
    Input::Enqueue(InputEvent::MouseReleased(0, {472, 878}));
    app->RunFrame();
    EXPECT_TRUE(Near(At(Frame(), 270, 480), {1, 1, 0, 1})) << "the popup is open and drawn";
}

TEST_F(GlFrame, ScreenshotIsWrittenAsPng) {
    ASSERT_TRUE(Ready());
    SkyCamera();
    TempDir dir;
    auto file = dir.Path() / "shot.png";
    // The request is met by the next frame, so the file is read after RunFrame.
    Graphics::RequestScreenshot(file);
    app->RunFrame();
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bitmap png = Bitmap::Decode(bytes);
    ASSERT_EQ(png.width, 540);
    ASSERT_EQ(png.height, 960);
    EXPECT_TRUE(Near(png.Get(0, 0), Sky));
    // No file with the temporary name may be left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "shot.png.partial"));
}

TEST_F(GlFrame, APillarBoxedCanvasIsCentredBetweenBarsAndClickedWhereItShows) {
    ASSERT_TRUE(Ready());
    SkyCamera();
    // Made for a screen narrower than this 540 x 960 window: 0.4 pixels per unit, 432 pixels
    // wide from x 54, with bars on both sides.
    GameObject* canvas =
        Instantiate(*Assets::Parse("tests/render/PillarBox", R"({"name": "Canvas", "components": [
        {"type": "RectTransform"},
        {"type": "Canvas", "referenceResolution": [1080, 2400], "matchWidthOrHeight": 0, "pillarBox": true,
         "barColor": "#FF0000FF"}],
      "children": [
        {"name": "Fill", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          {"type": "Image", "color": "#00FF00FF"}]},
        {"name": "Corner", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [200, 200]},
          {"type": "Image", "color": "#0000FFFF"}, {"type": "Button"}]}]})"));
    // The height decides the scale: 960 / 2400 = 0.4, so 1080 units take 432 pixels and leave (540
    // - 432) / 2 = 54 on each side. The 200 unit corner button then covers x 54 to 134 and y 0 to
    // 80, with its centre at (94, 40).
    int clicks = 0;
    canvas->Find("Corner")->GetComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
    Bitmap frame = Frame();
    EXPECT_TRUE(Near(At(frame, 20, 480), {1, 0, 0, 1})) << "left bar";
    EXPECT_TRUE(Near(At(frame, 520, 480), {1, 0, 0, 1})) << "right bar";
    EXPECT_TRUE(Near(At(frame, 270, 480), {0, 1, 0, 1})) << "the canvas";
    EXPECT_TRUE(Near(At(frame, 94, 40), {0, 0, 1, 1})) << "the corner button, inside the canvas";

    // The first point is in the left bar. Were clicks mapped as if the canvas began at x 0, the
    // button would reach from 0 to 80 and take it, giving two clicks in all.
    for (Vec2 at : {Vec2(20, 40), Vec2(94, 40)}) {
        Input::Enqueue(InputEvent::MousePressed(0, at));
        app->RunFrame();
        Input::Enqueue(InputEvent::MouseReleased(0, at));
        app->RunFrame();
    }
    EXPECT_EQ(clicks, 1) << "the bar takes no click; the button where it shows does";
}
