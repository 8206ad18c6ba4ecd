/*
 * Appends strings and numbers as JSON tokens to the caller's buffer, so that the templates in
 * Writer.hpp can build one document through successive calls. Strings are handled byte by byte in
 * the ASCII range and by whole sequences above it. Numbers go through std::to_chars, which ignores
 * the locale, so a decimal comma cannot slip in.
 */
#include "engine/json/Writer.hpp"

#include <charconv>
#include <cmath>

#include "engine/json/Utf8.hpp"

namespace json::detail {
void WriteString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x80) {
            size_t length = Utf8SequenceLength(text, i);
            // One bad byte costs one replacement character and the scan resumes at the next byte,
            // so the loop still advances: 61 FF 62 comes out as a, U+FFFD, b.
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
            continue;
        }
        ++i;
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (ch < 0x20) {
                    out += "\\u00";
                    out += hex[ch >> 4];
                    out += hex[ch & 0xF];
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    out += '"';
}

void WriteInteger(std::string& out, int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars has room and its
    // error code needs no check.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void WriteUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void WriteDouble(std::string& out, double value) {
    // JSON has no form for infinities and NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Without a precision, to_chars gives the shortest text that reads back as the same double, 24
    // characters at most: 0.1 stays 0.1 and 2.0 becomes 2.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}
}  // namespace json::detail
