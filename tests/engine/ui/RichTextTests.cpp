/*
 * Parses marked-up label text into runs and checks their number, their plain form and the style
 * each one carries. A recognised tag changes the style or becomes a sprite run, and anything else
 * stays as written. Label keeps the raw string and gives out runs and visible text that match the
 * latest SetText.
 */
#include <gtest/gtest.h>

#include "engine/ui/Label.hpp"
#include "engine/ui/RichText.hpp"

namespace {
TEST(RichText, SplitsTextIntoRunsAndKeepsWhatIsNotATag) {
    struct Case {
        const char* text;
        const char* plain;
        size_t runs;
    };
    // A sprite is a run of its own, shown as its name in brackets, and a line break also counts as
    // one, so the two-line case has 3 runs. Unknown tags, an empty sprite name and a colour that
    // is not hex stay in the text.
    for (const Case& c : {
             Case{"+40 <sprite name=\"coin\">", "+40 [coin]", 2},
             Case{"<sprite name=\"lock\"> Level 2", "[lock] Level 2", 2},
             Case{"80  <sprite name=gem>", "80  [gem]", 2},
             Case{"Play (-5 <sprite name=\"gem\">)", "Play (-5 [gem])", 3},
             Case{"+50 <sprite name=\"gem\">  +1000 <sprite name=\"coin\">", "+50 [gem]  +1000 [coin]", 4},
             Case{"User: runner12\nVersion: 1.4.0", "User: runner12\nVersion: 1.4.0", 3},
             Case{"a <b>bold</b> word", "a bold word", 3},
             Case{"<color=#FF0000>red</color> rest", "red rest", 2},
             Case{"1 < 2 and 3 > 2", "1 < 2 and 3 > 2", 1},
             Case{"<unknown>tag", "<unknown>tag", 1},
             Case{"<sprite name=\"\">", "<sprite name=\"\">", 1},
             Case{"<color=red>x", "<color=red>x", 1},
             Case{"", "", 0},
         }) {
        auto runs = ParseRichText(c.text);
        EXPECT_EQ(PlainText(runs), c.plain) << c.text;
        EXPECT_EQ(runs.size(), c.runs) << c.text;
    }
}

TEST(RichText, RunsCarryTheirStyle) {
    auto runs = ParseRichText("<color=#00FF00><b>go</b> <sprite name=\"coin\"></color>!");
    // The runs are "go", the space, the sprite and "!". Bold ends after the first, while the
    // colour lasts through the sprite.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[0].color, (Color{0, 1, 0, 1}));
    EXPECT_FALSE(runs[1].bold);
    EXPECT_EQ(runs[2].kind, TextRun::Kind::Sprite);
    EXPECT_EQ(runs[2].color, (Color{0, 1, 0, 1}));
    EXPECT_FALSE(runs[3].color.has_value());
}

TEST(RichText, LabelsKeepTheirTextAsSetAndReparseOnChange) {
    Label label;
    label.SetText("+40 <sprite name=\"coin\">");
    EXPECT_EQ(label.Text(), "+40 <sprite name=\"coin\">");
    EXPECT_EQ(label.Runs().back().text, "coin");
    label.SetText("02:05 <sprite name=\"coin\">");
    EXPECT_EQ(label.VisibleText(), "02:05 [coin]");
}
}  // namespace
