#pragma once
#include <string>
#include <vector>

#include "engine/math/Math.hpp"
#include "engine/ui/Label.hpp"

class Font;

// A label's text placed in its rectangle: each glyph and inline sprite with its box in the
// element's own space (y up, relative to the pivot like the rectangle).
struct PlacedGlyph {
    enum class Kind { Glyph, Sprite };
    Kind kind = Kind::Glyph;
    char32_t codepoint = 0;
    const Font* font = nullptr;
    std::string sprite;
    Rect box;
    Vec2 origin{0, 0};  // the pen on the baseline where the glyph was placed
    Color color;
    int line = 0;
};

struct TextLayoutResult {
    std::vector<PlacedGlyph> glyphs;
    float fontSize = 0;  // after shrinking to fit
    int lines = 0;
    Rect bounds;  // of the laid-out lines' boxes
};

struct TextStyle {
    float fontSize = 36;
    HorizontalAlignment alignment = HorizontalAlignment::Center;
    VerticalAlignment verticalAlignment = VerticalAlignment::Middle;
    bool bold = false;
    bool wordWrap = true;
    float minimumScale = 1;
    Color color = Color::White();
};

// Lays rich-text runs out in a rectangle: words wrap at the rectangle's width (a word wider
// than a whole line breaks between letters), lines too wide first shrink the font down to the
// style's minimum scale, and the block of lines is aligned as the label asks. A run's colour
// replaces the label's, keeping the label's alpha; sprites sit on the baseline, as tall as
// the letters and tinted only by the label's alpha.
TextLayoutResult LayoutText(const std::vector<TextRun>& runs, const Rect& rect, const TextStyle& style);
TextStyle StyleOf(const Label& label, const Color& color);
