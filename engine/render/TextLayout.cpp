/*
 * Places rich text in a rectangle in three passes. Items flattens the runs into one list of
 * glyphs, spaces, sprites and breaks; BreakLines cuts that list into index ranges with widths;
 * LayoutText picks the font size, aligns the block and walks each line with a pen to emit boxes.
 * Lines refer to items by index, so the item list must stay unchanged once it has been broken. The
 * y axis points up here, while glyph boxes from the font have y pointing down.
 */
#include "engine/render/TextLayout.hpp"

#include <algorithm>
#include <cmath>

#include "engine/render/Font.hpp"

namespace {
struct Item {
    enum class Kind { Glyph, Sprite, Space, Break } kind;
    char32_t codepoint = 0;
    const Font* font = nullptr;
    std::string sprite = {};
    Color color = {};
};

// UTF-8 to code points; a malformed byte becomes U+FFFD so text never loses its place.
void Decode(const std::string& text, std::vector<char32_t>& out) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
        // cannot start a character.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the text is malformed too. For plain ASCII the limit is
        // raised by one, so the last byte still passes.
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: five bits for one extra byte, four for two,
        // three for three. Bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so a valid character right after it is still decoded.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
}

std::vector<Item> Items(const std::vector<TextRun>& runs, const TextStyle& style) {
    std::vector<Item> items;
    const Font* regular = Fonts::Regular();
    const Font* bold = Fonts::Bold();
    for (const TextRun& run : runs) {
        Color color = style.color;
        // The two alphas multiply: a run at 0.5 in a label at 0.5 is drawn at 0.25.
        if (run.color) color = Color(run.color->r, run.color->g, run.color->b, run.color->a * style.color.a);
        switch (run.kind) {
            case TextRun::Kind::LineBreak:
                items.push_back({Item::Kind::Break});
                break;
            case TextRun::Kind::Sprite:
                items.push_back({Item::Kind::Sprite, 0, nullptr, run.text, Color(1, 1, 1, style.color.a)});
                break;
            case TextRun::Kind::Text: {
                std::vector<char32_t> cps;
                Decode(run.text, cps);
                const Font* font = (run.bold || style.bold) ? bold : regular;
                for (char32_t cp : cps) {
                    // A newline inside a run breaks the line just like a LineBreak run, a tab
                    // counts as one space, and other control characters are dropped.
                    if (cp == '\n')
                        items.push_back({Item::Kind::Break});
                    else if (cp == ' ' || cp == '\t')
                        items.push_back({Item::Kind::Space, ' ', font, {}, color});
                    else if (cp >= 0x20)
                        items.push_back({Item::Kind::Glyph, cp, font, {}, color});
                }
                break;
            }
        }
    }
    return items;
}

float SpriteSize(float size) { return size * 1.0f; }

float Advance(const Item& item, float size) {
    switch (item.kind) {
        case Item::Kind::Glyph:
        case Item::Kind::Space:
            return item.font ? item.font->Advance(item.codepoint, size) : 0;
        case Item::Kind::Sprite:
            // The extra tenth is the sprite's side margin: at size 20 it advances 22, and
            // LayoutText draws it 1 in from the pen.
            return SpriteSize(size) * 1.1f;
        case Item::Kind::Break:
            return 0;
    }
    return 0;
}

struct Line {
    size_t first = 0, last = 0;  // items [first, last), trailing spaces excluded from width
    float width = 0;
};

// Greedy breaking in one pass, where pen is the width of the current line so far, spaces included.
// At least one line comes back, even for no items, and a trailing break adds an empty last line.
// With wrap off only Break items end a line.
std::vector<Line> BreakLines(const std::vector<Item>& items, float size, float maxWidth, bool wrap) {
    std::vector<Line> lines;
    Line line;
    float pen = 0;
    size_t lastSpace = SIZE_MAX;
    // Trailing spaces are left out, so they do not push centred or right-aligned text aside.
    auto widthOf = [&](size_t a, size_t b) {
        float w = 0;
        size_t end = b;
        while (end > a && items[end - 1].kind == Item::Kind::Space) --end;
        for (size_t i = a; i < end; ++i) w += Advance(items[i], size);
        return w;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == Item::Kind::Break) {
            line.last = i;
            line.width = widthOf(line.first, i);
            lines.push_back(line);
            // The Break item itself falls between the two lines and belongs to neither.
            line = Line{i + 1, i + 1};
            pen = 0;
            lastSpace = SIZE_MAX;
            continue;
        }
        float advance = Advance(item, size);
        // A space may hang over the edge without wrapping, and the small tolerance absorbs
        // rounding when a line fits exactly. Requiring i > line.first leaves at least one item on
        // each wrapped line, so a rectangle narrower than a letter still makes progress.
        if (wrap && item.kind != Item::Kind::Space && pen + advance > maxWidth + 0.01f && i > line.first) {
            // Cuts after the last space, or inside the word when the line has none. With every
            // advance 10 and a width of 40, "ab cd" overflows at d: the cut is 3, the first line
            // is "ab" with width 20, and the next starts at c with pen 10.
            size_t cut = lastSpace != SIZE_MAX && lastSpace >= line.first ? lastSpace + 1 : i;
            line.last = cut;
            line.width = widthOf(line.first, cut);
            lines.push_back(line);
            line = Line{cut, cut};
            // Spaces that caused the break do not start the next line.
            while (line.first < i && items[line.first].kind == Item::Kind::Space) ++line.first;
            pen = 0;
            // Items between the cut and i were already passed, so their width is counted again for
            // the new line.
            for (size_t k = line.first; k < i; ++k) pen += Advance(items[k], size);
            lastSpace = SIZE_MAX;
        }
        if (item.kind == Item::Kind::Space) lastSpace = i;
        pen += advance;
    }
    line.last = items.size();
    line.width = widthOf(line.first, line.last);
    lines.push_back(line);
    return lines;
}

float XHeight(const Font* font, float size) {
    if (!font) return size * 0.5f;
    // The top of the box is negative above the baseline, so -y0 is the height of the letter; an
    // empty box falls back to half the size.
    Font::Box box = font->GlyphBox('x', size);
    return float(box.y1 - box.y0) > 0 ? float(-box.y0) : size * 0.5f;
}
}  // namespace

TextStyle StyleOf(const Label& label, const Color& color) {
    TextStyle style;
    style.fontSize = label.FontSize();
    style.alignment = label.GetAlignment();
    style.verticalAlignment = label.GetVerticalAlignment();
    // Weight comes from the font's name: any name containing "Bold", in that case, selects the
    // bold font.
    style.bold = label.Font().find("Bold") != std::string::npos;
    style.wordWrap = label.WordWrap();
    style.minimumScale = std::clamp(label.MinimumScale(), 0.05f, 1.0f);
    style.color = color;
    return style;
}

TextLayoutResult LayoutText(const std::vector<TextRun>& runs, const Rect& rect, const TextStyle& style) {
    TextLayoutResult result;
    const Font* font = Fonts::Regular();
    std::vector<Item> items = Items(runs, style);
    float size = std::max(style.fontSize, 0.0f);
    result.fontSize = size;
    // With nothing to place, the result has no glyphs and zero lines, but still reports the font
    // size.
    if (!font || items.empty() || size <= 0) return result;

    // Shrinking looks at the lines unwrapped. At size 36, a widest line of 300 in a width of 200
    // gives 24; a minimum scale of 0.8 stops at 28.8, and the rest is left to word wrap.
    if (style.minimumScale < 1) {
        float widest = 0;
        for (const Line& l : BreakLines(items, size, rect.width, false)) widest = std::max(widest, l.width);
        if (widest > rect.width && widest > 0)
            size = std::max(size * style.minimumScale, size * rect.width / widest);
    }
    result.fontSize = size;
    std::vector<Line> lines = BreakLines(items, size, rect.width, style.wordWrap);
    result.lines = int(lines.size());

    const float ascent = font->Ascent(size), descent = font->Descent(size);
    const float lineHeight = font->LineHeight(size);
    // Descent is negative below the baseline: two lines with line height 40, ascent 30 and descent
    // -8 make 40 + 38 = 78. BreakLines returns at least one line, so the subtraction cannot wrap
    // around.
    const float blockHeight = lineHeight * (lines.size() - 1) + (ascent - descent);
    float firstBaseline = 0;
    switch (style.verticalAlignment) {
        case VerticalAlignment::Top:
            firstBaseline = rect.yMax() - ascent;
            break;
        case VerticalAlignment::Bottom:
            firstBaseline = rect.yMin() + blockHeight - ascent;
            break;
        case VerticalAlignment::Middle:
            firstBaseline = rect.center().y + blockHeight / 2 - ascent;
            break;
        case VerticalAlignment::Midline:
            // Centres on the lowercase letters instead of the full line boxes: half the span
            // between first and last baseline up, then half an x-height down.
            firstBaseline = rect.center().y + lineHeight * (lines.size() - 1) / 2 - XHeight(font, size) / 2;
            break;
    }

    bool haveBounds = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        float baseline = firstBaseline - lineHeight * n;
        float x = rect.xMin();
        if (style.alignment == HorizontalAlignment::Center) x = rect.center().x - line.width / 2;
        if (style.alignment == HorizontalAlignment::Right) x = rect.xMax() - line.width;
        Rect lineBox{x, baseline + descent, line.width, ascent - descent};
        // The first line seeds the bounds; merging with the default rectangle could stretch them
        // to a place without text.
        if (!haveBounds) {
            result.bounds = lineBox;
            haveBounds = true;
        } else {
            float x0 = std::min(result.bounds.xMin(), lineBox.xMin()),
                  y0 = std::min(result.bounds.yMin(), lineBox.yMin());
            float x1 = std::max(result.bounds.xMax(), lineBox.xMax()),
                  y1 = std::max(result.bounds.yMax(), lineBox.yMax());
            result.bounds = {x0, y0, x1 - x0, y1 - y0};
        }
        const Item* previous = nullptr;
        for (size_t i = line.first; i < line.last; ++i) {
            const Item& item = items[i];
            if (item.kind == Item::Kind::Break) continue;
            // Kerning applies only between neighbouring glyphs of one font; a space, a sprite or a
            // new line in between ends the pair.
            if (previous && previous->kind == Item::Kind::Glyph && item.kind == Item::Kind::Glyph &&
                previous->font == item.font)
                x += item.font->Kerning(previous->codepoint, item.codepoint, size);
            if (item.kind == Item::Kind::Glyph) {
                Font::Box b = item.font->GlyphBox(item.codepoint, size);
                // A glyph without ink emits nothing but still moves the pen.
                if (b.x1 > b.x0 && b.y1 > b.y0) {
                    PlacedGlyph g;
                    g.codepoint = item.codepoint;
                    g.font = item.font;
                    // Flips the font's box to y up: with y0 = -12, y1 = 3 and baseline 100, the
                    // bottom is 97 and the height 15.
                    g.box = {x + b.x0, baseline - b.y1, float(b.x1 - b.x0), float(b.y1 - b.y0)};
                    g.origin = {x, baseline};
                    g.color = item.color;
                    g.line = int(n);
                    result.glyphs.push_back(std::move(g));
                }
            } else if (item.kind == Item::Kind::Sprite) {
                float s = SpriteSize(size);
                PlacedGlyph g;
                g.kind = PlacedGlyph::Kind::Sprite;
                g.sprite = item.sprite;
                g.box = {x + s * 0.05f, baseline + descent * 0.5f, s, s};
                g.origin = {x, baseline};
                g.color = item.color;
                g.line = int(n);
                result.glyphs.push_back(std::move(g));
            }
            x += Advance(item, size);
            previous = &item;
        }
    }
    return result;
}
