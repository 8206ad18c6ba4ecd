/*
 * Checks text layout without a window: markup is parsed into runs, laid out in a rectangle, and
 * the resulting glyph boxes, line count and bounds are compared with the style that was asked for.
 * Expectations are mostly relations or tolerances, since exact widths depend on the installed
 * font. The last test covers the atlas that packs small pictures into one bitmap, with a paint
 * callback that reveals when and where an entry is drawn.
 */
#include <gtest/gtest.h>

#include "engine/render/Font.hpp"
#include "engine/render/TextLayout.hpp"
#include "engine/render/UiAtlas.hpp"
#include "engine/ui/RichText.hpp"

namespace {
// A 400 x 100 rectangle centred on the pivot, as an element's own rectangle is.
const Rect box{-200, -50, 400, 100};

// Runs the parser and the layout together, so tags such as br, color and sprite work in the test
// strings.
TextLayoutResult Lay(const char* text, TextStyle style = {}, Rect rect = box) {
    return LayoutText(ParseRichText(text), rect, style);
}
}  // namespace

TEST(TextLayout, FindsDejaVuOnTheSystem) {
    ASSERT_TRUE(Fonts::Regular()) << "fonts-dejavu-core provides the game's font";
    ASSERT_TRUE(Fonts::Bold());
    // Bold must be a font of its own, not the regular one handed out again.
    EXPECT_NE(Fonts::Regular(), Fonts::Bold());
    EXPECT_TRUE(Fonts::Regular()->HasGlyph(U'é'));
}

TEST(TextLayout, AlignsTheBlockInItsRectangle) {
    struct Case {
        HorizontalAlignment h;
        VerticalAlignment v;
        float left, right;  // expected edges of the line, or NAN to skip
        float top, bottom;
    };
    TextStyle style;
    style.fontSize = 30;
    // The size of the block does not depend on its alignment, so one layout supplies the width and
    // height from which the expected edges are computed.
    auto plain = Lay("Settings", style);
    const float width = plain.bounds.width, height = plain.bounds.height;
    ASSERT_GT(width, 60);
    // y grows upwards, so top is the larger value. For Right and Bottom the line ends at x 200 and
    // sits on y -50, which puts its left edge at 200 - width and its top at -50 + height.
    for (const Case& c :
         {Case{HorizontalAlignment::Left, VerticalAlignment::Top, -200, -200 + width, 50, 50 - height},
          Case{HorizontalAlignment::Right, VerticalAlignment::Bottom, 200 - width, 200, -50 + height, -50},
          Case{HorizontalAlignment::Center, VerticalAlignment::Middle, -width / 2, width / 2, height / 2,
               -height / 2}}) {
        style.alignment = c.h;
        style.verticalAlignment = c.v;
        auto r = Lay("Settings", style);
        EXPECT_NEAR(r.bounds.xMin(), c.left, 0.01f) << int(c.h);
        EXPECT_NEAR(r.bounds.xMax(), c.right, 0.01f) << int(c.h);
        EXPECT_NEAR(r.bounds.yMax(), c.top, 0.01f) << int(c.v);
        EXPECT_NEAR(r.bounds.yMin(), c.bottom, 0.01f) << int(c.v);
        for (const auto& g : r.glyphs) {
            // Glyph boxes may stick out a little past the bounds of the line, hence the 2 units of
            // slack.
            EXPECT_GE(g.box.xMin(), r.bounds.xMin() - 2);
            EXPECT_LE(g.box.xMax(), r.bounds.xMax() + 2);
        }
    }
    // Midline puts the middle of the lower-case letters on the rectangle's centre line.
    style.alignment = HorizontalAlignment::Center;
    style.verticalAlignment = VerticalAlignment::Midline;
    // The letter x has no part above or below the lower-case body, so the middle of its box is the
    // midline itself.
    auto mid = Lay("xxxx", style);
    ASSERT_FALSE(mid.glyphs.empty());
    EXPECT_NEAR(mid.glyphs[0].box.center().y, 0, 1.0f);
}

TEST(TextLayout, WrapsWordsBreaksLongOnesAndShrinksWhenAllowed) {
    TextStyle style;
    style.fontSize = 40;
    style.alignment = HorizontalAlignment::Left;
    const Rect narrow{0, 0, 200, 400};
    auto wrapped = Lay("play the next match", style, narrow);
    EXPECT_GE(wrapped.lines, 2);
    for (const auto& g : wrapped.glyphs) EXPECT_LE(g.box.xMax(), narrow.xMax() + 1) << char(g.codepoint);
    // No line starts with the space it broke at.
    for (const auto& g : wrapped.glyphs) EXPECT_NE(g.codepoint, U' ');
    // Lines count from 0, so this finds the first glyph of the second line.
    int firstOfLine1 = -1;
    for (size_t i = 0; i < wrapped.glyphs.size(); ++i)
        if (wrapped.glyphs[i].line == 1 && firstOfLine1 < 0) firstOfLine1 = int(i);
    ASSERT_GE(firstOfLine1, 0);
    // The origin is compared, not the box, because a glyph's ink need not begin exactly at its
    // origin.
    EXPECT_NEAR(wrapped.glyphs[firstOfLine1].origin.x, 0, 0.01f) << "each line starts at the left edge";

    auto longWord = Lay("Supercalifragilistic", style, narrow);
    EXPECT_GE(longWord.lines, 2) << "a word wider than a line breaks between letters";
    for (const auto& g : longWord.glyphs) EXPECT_LE(g.box.xMax(), narrow.xMax() + 1);

    // Shrinking may go down to 0.3 * 40 = 12. With wrapping off, the text has to fit the 200 units
    // on a single line by size alone.
    style.minimumScale = 0.3f;
    style.wordWrap = false;
    auto shrunk = Lay("play the next match", style, narrow);
    EXPECT_LT(shrunk.fontSize, 40);
    EXPECT_GE(shrunk.fontSize, 12);
    EXPECT_EQ(shrunk.lines, 1);
    EXPECT_LE(shrunk.bounds.width, narrow.width + 0.5f);

    // A newline and a br tag both break the line, even though word wrap is still off.
    auto breaks = Lay("one\ntwo<br>three", style);
    EXPECT_EQ(breaks.lines, 3);
}

TEST(TextLayout, InlineSpritesAndRunColours) {
    TextStyle style;
    style.fontSize = 30;
    style.color = {1, 1, 1, 0.5f};
    auto r = Lay("+40 <sprite name=\"coin\"> <color=#FF0000>x</color>", style);
    // Both pointers refer into r.glyphs and hold as long as r is left unchanged.
    const PlacedGlyph* sprite = nullptr;
    const PlacedGlyph* red = nullptr;
    for (const auto& g : r.glyphs) {
        if (g.kind == PlacedGlyph::Kind::Sprite) sprite = &g;
        if (g.codepoint == U'x') red = &g;
    }
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->sprite, "coin");
    EXPECT_NEAR(sprite->box.height, 30, 0.01f) << "as tall as the text";
    EXPECT_EQ(sprite->color, Color(1, 1, 1, 0.5f)) << "sprites take only the label's opacity";
    ASSERT_TRUE(red);
    EXPECT_GT(red->box.xMin(), sprite->box.xMax()) << "the sprite takes room in the line";
    // The tag gives red without an alpha, so the 0.5 can come only from the label's colour.
    EXPECT_EQ(red->color, Color(1, 0, 0, 0.5f)) << "a run's colour keeps the label's opacity";
}

TEST(UiAtlas, PacksOnceAndReportsWhenFull) {
    UiAtlas atlas(64);
    int draws = 0;
    // The callback counts its calls and marks the first pixel of its entry, so the test can find
    // where the entry landed in the atlas.
    auto paint = [&](Bitmap& b) {
        ++draws;
        b.Set(0, 0, Color(1, 0, 0, 1));
    };
    UiAtlas::Entry a, again, b;
    ASSERT_TRUE(atlas.Find("a", 20, 20, paint, a));
    ASSERT_TRUE(atlas.Find("a", 20, 20, paint, again));
    EXPECT_EQ(draws, 1) << "an entry is rasterised once";
    EXPECT_EQ(a.uv, again.uv);
    ASSERT_TRUE(atlas.Find("b", 20, 20, paint, b));
    EXPECT_GE(b.uv.xMin(), a.uv.xMax()) << "entries do not overlap";
    // Texture coordinates are fractions of the 64 pixel side; multiplied back, they give the pixel
    // that paint marked.
    EXPECT_EQ(atlas.Pixels().Get(int(b.uv.x * 64), int(b.uv.y * 64)), Color(1, 0, 0, 1));
    EXPECT_EQ(atlas.Pixels().Get(1, 1), Color::White()) << "the white texel for plain rectangles";
    UiAtlas::Entry full;
    // Beside entries 20 pixels wide there is no room for 60 in 64. Find reports this by returning
    // false, and the caller makes room with Clear, after which coordinates handed out earlier no
    // longer match their pictures.
    EXPECT_FALSE(atlas.Find("huge", 60, 60, paint, full));
    atlas.Clear();
    EXPECT_TRUE(atlas.Find("huge", 58, 58, paint, full));
}
