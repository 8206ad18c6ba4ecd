/*
 * Copies the arguments into strings and hands them out through one shared position, for options
 * and values alike.
 */
#include "base/CommandLine.hpp"

// argv[0] is the program, not an argument.
CommandLine::CommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) _arguments.emplace_back(argv[i]);
}

std::optional<std::string> CommandLine::Next() {
    if (_next >= _arguments.size()) return std::nullopt;
    return _arguments[_next++];
}

std::optional<std::string> CommandLine::Value() { return Next(); }
