/*
 * Copies the arguments into strings and hands them out through one cursor, which options and their
 * values share, so a value must be asked for right after its option.
 */
#include "base/CommandLine.hpp"

#include <charconv>

// argv[0] is the program, not an argument.
CommandLine::CommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) _arguments.emplace_back(argv[i]);
}

std::optional<std::string> CommandLine::Next() {
    if (_next >= _arguments.size()) return std::nullopt;
    return _arguments[_next++];
}

std::optional<std::string> CommandLine::Value() { return Next(); }

std::optional<uint16_t> CommandLine::Port(const std::string& value) {
    unsigned parsed = 0;
    // from_chars stops at the first non-digit without an error, so end must also be the text's
    // end: "80x" parses as 80 and is refused.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || parsed > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(parsed);
}
