/*
 * Checks the geometry that images generate, without drawing it: a test sets up an image, collects
 * its vertices and indices, and measures them. Bounds show where the mesh reaches and area shows
 * how much it covers, so together they reveal gaps or overlaps that either alone would miss.
 * Positions are in canvas units around the centre of the element. Tests that need a sprite add it
 * to the shared SpriteRegistry before building and clear the registry at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/Image.hpp"
#include "engine/ui/Sprite.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
// Supplies what the cases share: a sprite with borders, an image of a given size, and a copy of
// the built mesh that can be measured.
class ImageTest : public UiTest {
protected:
    // A white 64 x 64 sprite with 16-pixel borders on every side.
    static void AddBorderedSprite(const std::string& name) {
        Sprite sprite;
        sprite.name = name;
        sprite.width = sprite.height = 64;
        sprite.border = {16, 16, 16, 16};
        // Four bytes per pixel, all 255, so the sprite is opaque white.
        sprite.pixels.assign(64 * 64 * 4, 255);
        SpriteRegistry::Add(sprite);
    }
    Image* MakeImage(Rect r) {
        GameObject* o = Element("Image", canvasObject, r);
        return o->AddComponent<Image>();
    }
    struct Mesh {
        std::vector<UiVertex> vertices;
        std::vector<uint16_t> indices;
        // Adds half the cross product of two sides for each triangle. The absolute value makes the
        // winding irrelevant, and overlapping triangles count twice. A 200 x 100 quad gives 10000
        // + 10000 = 20000.
        float Area() const {
            float area = 0;
            // Written as i + 2 < size because the size is unsigned: subtracting from an empty list
            // would wrap round to a huge number.
            for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                Vec2 a = vertices[indices[i]].position, b = vertices[indices[i + 1]].position,
                     c = vertices[indices[i + 2]].position;
                area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
            }
            return area;
        }
        // Takes in every vertex, whether or not a triangle uses it. With no vertices the start
        // values remain and the width and height come out negative, so callers need a mesh that is
        // not empty.
        Rect Bounds() const {
            Vec2 lo(1e9f), hi(-1e9f);
            for (const UiVertex& v : vertices) {
                lo = glm::min(lo, v.position);
                hi = glm::max(hi, v.position);
            }
            return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
        }
    };
    // Starts from empty lists on each call, so one image's mesh never mixes with another's.
    static Mesh Build(const Image& image, Color color = Color::White()) {
        Mesh m;
        image.BuildMesh(color, m.vertices, m.indices);
        return m;
    }
};

TEST_F(ImageTest, LinearFillsShowTheFractionFromTheirOrigin) {
    struct Case {
        FillMethod method;
        FillOrigin origin;
        // For a linear fill, false swaps the origin for the opposite side: Left then fills from
        // the right, and Top from the bottom.
        bool clockwise;
        float amount;
        Rect shown;
    };
    // The image is 200 x 100 units around its centre: x -100..100, y -50..50.
    for (const Case& c : {Case{FillMethod::Horizontal, FillOrigin::Left, true, 0.25f, {-100, -50, 50, 100}},
                          Case{FillMethod::Horizontal, FillOrigin::Right, true, 0.25f, {50, -50, 50, 100}},
                          Case{FillMethod::Horizontal, FillOrigin::Left, false, 0.25f, {50, -50, 50, 100}},
                          Case{FillMethod::Vertical, FillOrigin::Bottom, true, 0.5f, {-100, -50, 200, 50}},
                          Case{FillMethod::Vertical, FillOrigin::Top, true, 0.5f, {-100, 0, 200, 50}},
                          Case{FillMethod::Vertical, FillOrigin::Top, false, 0.5f, {-100, -50, 200, 50}}}) {
        Image* image = MakeImage({0, 0, 200, 100});
        image->SetType(ImageType::Filled);
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(c.amount);
        // A quarter of 200 units is 50, so a fill from the left covers -100 to -50. The edges are
        // numbers a float holds exactly, which allows an exact comparison.
        Rect b = Build(*image).Bounds();
        EXPECT_EQ(b, c.shown) << int(c.method) << " origin " << int(c.origin) << " clockwise " << c.clockwise;
    }
}

TEST_F(ImageTest, RadialFillSweepsFromItsOriginInTheChosenDirection) {
    struct Case {
        float amount;
        bool clockwise;
        float area;
        // Whether the sweep covers the right half first; it is looked at only for fills up to half
        // a turn.
        bool right;
    };
    // A square of 200 units: sweeping from the top, each eighth of a turn reaches the next corner
    // or edge middle, so the area grows by an eighth of the square per eighth of a turn.
    for (const Case& c :
         {Case{0.125f, true, 5000, true}, Case{0.25f, true, 10000, true}, Case{0.25f, false, 10000, false},
          Case{0.5f, false, 20000, false}, Case{0.75f, true, 30000, true}, Case{0, true, 0, true},
          Case{1, true, 40000, true}}) {
        Image* image = MakeImage({0, 0, 200, 200});
        image->SetType(ImageType::Filled);
        image->SetFillMethod(FillMethod::Radial360);
        image->SetFillOrigin(FillOrigin::Top);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(c.amount);
        Mesh m = Build(*image);
        // An eighth of a turn from the top is the triangle between the centre, the middle of the
        // top edge and a corner: 100 × 100 / 2 = 5000 of the square's 40000.
        EXPECT_NEAR(m.Area(), c.area, 1) << c.amount << (c.clockwise ? " clockwise" : " counter-clockwise");
        // Beyond half a turn the mesh lies on both sides of the centre line, and with amount 0
        // there may be nothing to take bounds of, so neither can be tested for a side.
        if (c.amount > 0 && c.amount <= 0.5f) {
            Rect b = m.Bounds();
            // Clockwise from the top covers the right half first, counter-clockwise the left.
            EXPECT_NEAR(c.right ? b.xMin() : b.xMax(), 0, 1e-3) << c.amount;
        }
    }
}

// At 400 units the borders stay 16 wide and give 3 x 3 quads. At 20 the two borders would need 32,
// so they shrink by 20/32 to 10 each, which leaves no middle and just the 2 x 2 corners.
TEST_F(ImageTest, SlicedImagesKeepTheirBordersAndShrinkThemWhenTooSmall) {
    AddBorderedSprite("test_panel");
    struct Case {
        float width, corner;
        size_t quads;
    };
    // Too small for its borders, only the four corners remain, each shrunk to half the size.
    for (auto [width, corner, quads] : {Case{400, 16, 9}, Case{20, 10, 4}}) {
        Image* image = MakeImage({0, 0, width, width});
        image->SetSprite("test_panel");
        image->SetType(ImageType::Sliced);
        Mesh m = Build(*image);
        // A quad is two triangles, hence six indices.
        EXPECT_EQ(m.indices.size(), quads * 6) << width;
        EXPECT_NEAR(m.Area(), width * width, 0.01) << width;
        // The lower-left corner quad keeps the sprite's border (scaled down when it cannot fit).
        float lowestX = -width / 2;
        // Finds the second column of vertices, the nearest x to the right of the left edge. Its
        // distance from the edge is the width of the corner. The small margin keeps the edge's own
        // vertices out in spite of rounding.
        float nextX = 1e9f;
        for (const UiVertex& v : m.vertices)
            if (v.position.x > lowestX + 1e-3f) nextX = std::min(nextX, v.position.x);
        EXPECT_NEAR(nextX - lowestX, corner, 1e-3) << width;
    }
    // The registry is static and would otherwise hand this sprite on to later tests.
    SpriteRegistry::Clear();
}

TEST_F(ImageTest, LinearFillsOfABorderedSpriteKeepItsRoundedEnds) {
    // A pill: 64 x 64 with 16-pixel borders, drawn as a 400 x 64 bar (x -200..200). The bar's
    // ends keep the sprite's 16-unit caps (a stretched sprite would make them a lens), and the
    // fill cuts the sliced bar where it stops.
    AddBorderedSprite("test_pill");
    // A position along the fill axis and the texture coordinate expected there. A 16-pixel border
    // of a 64-pixel sprite ends at 16/64 = 0.25, and the opposite one begins at 0.75.
    struct Probe {
        float at, uv;
    };
    struct Case {
        FillMethod method;
        FillOrigin origin;
        float amount;
        Rect shown;
        std::vector<Probe> probes;
    };
    // The middle, 368 units wide, maps to 0.25 to 0.75. At x 100, which is 284 units into it, the
    // coordinate is 0.25 + 0.5 × 284/368, about 0.636. A fill of 0.02 is 8 units and stops inside
    // the cap, at 8/64 = 0.125.
    for (const Case& c : {
             Case{FillMethod::Horizontal,
                  FillOrigin::Left,
                  1,
                  {-200, -32, 400, 64},
                  {{-184, 0.25f}, {184, 0.75f}, {200, 1}}},
             Case{FillMethod::Horizontal,
                  FillOrigin::Left,
                  0.5f,
                  {-200, -32, 200, 64},
                  {{-184, 0.25f}, {0, 0.5f}}},
             Case{FillMethod::Horizontal,
                  FillOrigin::Right,
                  0.25f,
                  {100, -32, 100, 64},
                  {{184, 0.75f}, {100, 0.25f + 0.5f * 284 / 368}}},
             Case{FillMethod::Horizontal, FillOrigin::Left, 0.02f, {-200, -32, 8, 64}, {{-192, 0.125f}}},
             Case{FillMethod::Vertical,
                  FillOrigin::Bottom,
                  0.5f,
                  {-200, -32, 400, 32},
                  {{-16, 0.25f}, {0, 0.5f}}},
         }) {
        Image* image = MakeImage({0, 0, 400, 64});
        image->SetSprite("test_pill");
        image->SetType(ImageType::Filled);
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillAmount(c.amount);
        Mesh m = Build(*image);
        // Indexes both position and uv: 0 is x and 1 is y.
        const int axis = c.method == FillMethod::Vertical ? 1 : 0;
        EXPECT_EQ(m.Bounds(), c.shown) << c.amount;
        // Bounds alone would pass with a hole in the bar, so the area has to match too.
        EXPECT_NEAR(m.Area(), c.shown.width * c.shown.height, 0.01) << c.amount;
        for (const Probe& p : c.probes) {
            bool found = false;
            for (const UiVertex& v : m.vertices) {
                // Several vertices can share an edge, and each of them is checked; those elsewhere
                // are skipped.
                if (std::fabs(v.position[axis] - p.at) > 1e-3f) continue;
                found = true;
                EXPECT_NEAR(v.uv[axis], p.uv, 1e-4) << "fill " << c.amount << " at " << p.at;
            }
            // Without this, a cut in the wrong place would leave a probe with no vertex to
            // compare, and it would pass unnoticed.
            EXPECT_TRUE(found) << "fill " << c.amount << ": no edge at " << p.at;
        }
    }
    SpriteRegistry::Clear();
}

// A 200 x 100 sprite in a 100 x 100 element is scaled by 0.5, the smaller of the two ratios, and
// centred, so 25 units stay free above and below it.
TEST_F(ImageTest, PreserveAspectFitsTheSpriteInsideAndColoursEveryVertex) {
    Sprite sprite;
    sprite.name = "test_wide";
    sprite.width = 200;
    sprite.height = 100;
    sprite.pixels.assign(200 * 100 * 4, 255);
    SpriteRegistry::Add(sprite);
    Image* image = MakeImage({0, 0, 100, 100});
    image->SetSprite("test_wide");
    image->SetPreserveAspect(true);
    Mesh m = Build(*image, {1, 0.5f, 0, 0.5f});
    EXPECT_EQ(m.Bounds(), (Rect{-50, -25, 100, 50}));
    for (const UiVertex& v : m.vertices) EXPECT_EQ(v.color, (std::array<uint8_t, 4>{255, 128, 0, 128}));
    SpriteRegistry::Clear();
}

TEST_F(ImageTest, RawImagesMapTheirTextureRectangle) {
    GameObject* o = Element("Raw", canvasObject, {0, 0, 100, 50});
    RawImage* raw = o->AddComponent<RawImage>();
    raw->SetUvRect({0.25f, 0, 2, 1});
    std::vector<UiVertex> vertices;
    std::vector<uint16_t> indices;
    raw->BuildMesh(Color::White(), vertices, indices);
    // Stops the test here if it fails, since the lines below index into the vertices.
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[0].uv, Vec2(0.25f, 0));
    // The rectangle starts at 0.25 and is 2 wide, so it ends at 2.25: coordinates beyond 1 are
    // kept as they are, not clamped. Vertices 0 and 2 are opposite corners.
    EXPECT_EQ(vertices[2].uv, Vec2(2.25f, 1));
}
}  // namespace
