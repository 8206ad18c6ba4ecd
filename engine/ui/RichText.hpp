#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.hpp"

// One piece of a label's text as the renderer draws it: a stretch of characters in one style,
// an inline sprite, or a line break.
struct TextRun {
    enum class Kind { Text, Sprite, LineBreak };
    Kind kind = Kind::Text;
    // UTF-8 characters for Text runs, the sprite's name for Sprite runs.
    std::string text;
    // From <color=#RRGGBB> … </color>; none means the label's colour.
    std::optional<Color> color;
    bool bold = false;

    bool operator==(const TextRun&) const = default;
};

// Splits rich text into runs. Understood tags: <sprite name="gem"> (also name=gem), <color=#RGB…>
// and </color>, <b> and </b>, <br>; "\n" breaks the line. Anything else that looks like a tag is
// kept as text, so a stray "<" never loses characters.
std::vector<TextRun> ParseRichText(std::string_view text);
// The characters a reader sees, tags removed: sprites as "[name]", line breaks as "\n".
std::string PlainText(const std::vector<TextRun>& runs);
