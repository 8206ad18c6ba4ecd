#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A program's arguments read in order: each is an option, and an option that takes a value
// takes the argument after it, whatever that looks like ("--port --help" gives --port the
// value "--help"). What the options mean, and what a program says about a bad one, stays
// with the program.
class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);
    // The next option; none once every argument is read.
    std::optional<std::string> Next();
    // The argument after the option just read, as its value; none when that option was the
    // last argument.
    std::optional<std::string> Value();

    // A port option's value: decimal digits only, 0 (any free port) to 65535.
    static std::optional<uint16_t> Port(const std::string& value);

private:
    std::vector<std::string> _arguments;
    size_t _next = 0;
};
