/*
 * Splits marked-up text into styled runs in one pass from left to right, and can flatten a run
 * list back to plain characters. Ordinary characters gather in a pending buffer. A newline or an
 * understood tag first flushes that buffer under the style in force so far, and only then changes
 * the style or appends a run of its own. That order keeps a tag from restyling the text before it.
 */
#include "engine/ui/RichText.hpp"

#include <vector>

namespace {
// Colours nest as a stack and bold as a depth, so an inner closing tag restores the outer style:
// in "<b><b>x</b>y</b>" the y is still bold.
struct Style {
    std::vector<Color> colors;
    int bold = 0;
};

class Parser {
public:
    explicit Parser(std::string_view text) : _text(text) {}

    std::vector<TextRun> Run() {
        size_t i = 0;
        while (i < _text.size()) {
            char c = _text[i];
            if (c == '\n') {
                Flush();
                _runs.push_back(Make(TextRun::Kind::LineBreak));
                ++i;
            } else if (c == '<') {
                // A refused tag gives up only its "<", and scanning resumes at the next character.
                // In "<<b>x" the first try sees "<b" and fails, then the real <b> is found.
                size_t end = _text.find('>', i + 1);
                if (end != std::string_view::npos && Tag(_text.substr(i + 1, end - i - 1))) {
                    i = end + 1;
                } else {
                    _pending += c;
                    ++i;
                }
            } else {
                _pending += c;
                ++i;
            }
        }
        Flush();
        // A plain return of a member would copy it. The move leaves the parser spent, so each
        // Parser serves one Run.
        return std::move(_runs);
    }

private:
    static TextRun Make(TextRun::Kind kind, std::string text = {}) {
        TextRun run;
        run.kind = kind;
        run.text = std::move(text);
        return run;
    }

    static std::string_view Unquote(std::string_view v) {
        // The length test keeps a lone quote from counting as both its own start and end.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            return v.substr(1, v.size() - 2);
        return v;
    }

    // True when the tag is one we understand and has been applied.
    bool Tag(std::string_view tag) {
        if (tag == "b") {
            Flush();
            ++_style.bold;
            return true;
        }
        if (tag == "/b") {
            Flush();
            // A stray closing tag is still consumed, but the depth stays at zero.
            if (_style.bold > 0) --_style.bold;
            return true;
        }
        if (tag == "br") {
            Flush();
            _runs.push_back(Make(TextRun::Kind::LineBreak));
            return true;
        }
        if (tag == "/color") {
            Flush();
            if (!_style.colors.empty()) _style.colors.pop_back();
            return true;
        }
        if (tag.starts_with("color=")) {
            std::string value(Unquote(tag.substr(6)));
            Color color;
            // Parsed before the flush, so a refused colour leaves the pending text in one piece.
            if (!Color::TryParseHtml(value.c_str(), color)) return false;
            Flush();
            _style.colors.push_back(color);
            return true;
        }
        if (tag.starts_with("sprite")) {
            std::string_view rest = tag.substr(6);
            std::string_view name;
            if (rest.starts_with("=")) {
                name = Unquote(rest.substr(1));
            } else {
                size_t at = rest.find("name=");
                // The key has to start the attributes or follow a space, so filename="x" is not
                // taken for a name.
                if (at == std::string_view::npos || (at > 0 && rest[at - 1] != ' ')) return false;
                std::string_view value = rest.substr(at + 5);
                if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
                    size_t close = value.find(value.front(), 1);
                    if (close == std::string_view::npos) return false;
                    name = value.substr(1, close - 1);
                } else {
                    name = value.substr(0, value.find(' '));
                }
            }
            if (name.empty()) return false;
            Flush();
            TextRun run = Make(TextRun::Kind::Sprite, std::string(name));
            Decorate(run);
            _runs.push_back(std::move(run));
            return true;
        }
        return false;
    }

    void Decorate(TextRun& run) const {
        if (!_style.colors.empty()) run.color = _style.colors.back();
        run.bold = _style.bold > 0;
    }

    void Flush() {
        // Without this, "<b></b>" would add an empty text run.
        if (_pending.empty()) return;
        TextRun run = Make(TextRun::Kind::Text, std::move(_pending));
        Decorate(run);
        _runs.push_back(std::move(run));
        // A moved-from string has no specified content, so it is emptied before reuse.
        _pending.clear();
    }

    std::string_view _text;
    std::vector<TextRun> _runs;
    std::string _pending;
    Style _style;
};
}  // namespace

std::vector<TextRun> ParseRichText(std::string_view text) { return Parser(text).Run(); }

std::string PlainText(const std::vector<TextRun>& runs) {
    std::string out;
    for (const TextRun& run : runs) {
        switch (run.kind) {
            case TextRun::Kind::Text:
                out += run.text;
                break;
            case TextRun::Kind::Sprite:
                out += "[" + run.text + "]";
                break;
            case TextRun::Kind::LineBreak:
                out += "\n";
                break;
        }
    }
    return out;
}
