/*
 * Caches the parsed rich text: setting different text marks the runs stale, and the next read
 * parses them again.
 */
#include "engine/ui/Label.hpp"

#include "engine/core/GameObject.hpp"

void Label::SetText(std::string text) {
    if (text == _text) return;
    _text = std::move(text);
    _parsed = false;
}

const std::vector<TextRun>& Label::Runs() const {
    if (!_parsed) {
        _runs = ParseRichText(_text);
        _parsed = true;
    }
    return _runs;
}

std::string Label::VisibleText() const { return PlainText(Runs()); }
