#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <string>
#include <vector>

#include "engine/ui/Graphic.hpp"
#include "engine/ui/RichText.hpp"

enum class HorizontalAlignment { Left, Center, Right };
BOOST_DESCRIBE_ENUM(HorizontalAlignment, Left, Center, Right)

// Top, Middle and Bottom place the block of lines by its line boxes; Midline centres it on
// the middle of the letters' x-height, which looks centred for one line of mixed text.
enum class VerticalAlignment { Top, Middle, Bottom, Midline };
BOOST_DESCRIBE_ENUM(VerticalAlignment, Top, Middle, Bottom, Midline)

// A rich-text label. The text is kept exactly as set (tags included, so a form reads back what
// it wrote); the renderer draws its runs, which come from parsing the text once per change.
class Label final : public Graphic {
public:
    Label() { _raycastTarget = false; }

    const std::string& Text() const { return _text; }
    void SetText(std::string text);
    const std::vector<TextRun>& Runs() const;
    // The text as a reader sees it (see PlainText).
    std::string VisibleText() const;

    float FontSize() const { return _fontSize; }
    void SetFontSize(float size) { _fontSize = size; }
    HorizontalAlignment GetAlignment() const { return _alignment; }
    VerticalAlignment GetVerticalAlignment() const { return _verticalAlignment; }
    void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) {
        _alignment = horizontal;
        _verticalAlignment = vertical;
    }
    // "DejaVuSans", "DejaVuSans-Bold", …: the renderer's font by name.
    const std::string& Font() const { return _font; }
    void SetFont(std::string font) { _font = std::move(font); }
    bool WordWrap() const { return _wordWrap; }
    // Lines too long for the rectangle shrink the font down to this fraction of its size
    // before they wrap (1: never shrink).
    float MinimumScale() const { return _minimumScale; }
    const Color& OutlineColor() const { return _outlineColor; }
    float OutlineWidth() const { return _outlineWidth; }

private:
    std::string _text;
    float _fontSize = 36;
    HorizontalAlignment _alignment = HorizontalAlignment::Center;
    VerticalAlignment _verticalAlignment = VerticalAlignment::Middle;
    std::string _font = "DejaVuSans";
    bool _wordWrap = true;
    float _minimumScale = 1;
    Color _outlineColor = Color::Clear();
    float _outlineWidth = 0;
    mutable std::vector<TextRun> _runs;
    mutable bool _parsed = false;

    BOOST_DESCRIBE_CLASS(Label, (Graphic), (), (),
                         (_text, _fontSize, _alignment, _verticalAlignment, _font, _wordWrap, _minimumScale,
                          _outlineColor, _outlineWidth))
};
