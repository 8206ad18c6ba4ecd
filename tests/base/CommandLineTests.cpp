/*
 * Checks the reader that walks the program's arguments from left to right, the caller asking each
 * time for an option or a value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CommandLine.hpp"

// The caller, not the dashes, decides what an argument is: after --port, a Value read returns
// --help. Reads past the end keep giving none, while an empty argument is a real result.
TEST(CommandLine, ReadsOptionsAndTheValuesAfterThem) {
    struct Case {
        std::vector<const char*> argv;  // after the program's name
        const char* reads;              // 'o' an option, 'v' a value, in order
        std::vector<std::string> seen;  // what each read gives; "-" for none
    };
    const Case cases[] = {
        {{}, "oo", {"-", "-"}},
        {{"--headless"}, "oo", {"--headless", "-"}},
        {{"--port", "7350", "--host", "::1"}, "ovovo", {"--port", "7350", "--host", "::1", "-"}},
        {{"--port"}, "ovo", {"--port", "-", "-"}},
        {{"--port", "--help"}, "ovo", {"--port", "--help", "-"}},
        {{"--headless", "--frames", "9"}, "oovo", {"--headless", "--frames", "9", "-"}},
        {{"", "-h", ""}, "oovo", {"", "-h", "", "-"}},
    };
    for (const Case& c : cases) {
        // The program's name goes first, as in main, and must never be returned.
        std::vector<const char*> argv = {"racer"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        CommandLine arguments(static_cast<int>(argv.size()), argv.data());
        std::string trace;
        for (size_t i = 0; c.reads[i]; ++i) {
            std::optional<std::string> got = c.reads[i] == 'o' ? arguments.Next() : arguments.Value();
            // at() throws if a row lists fewer results than reads.
            EXPECT_EQ(got.value_or("-"), c.seen.at(i))
                << "read " << i << " (" << c.reads[i] << ") of " << c.argv.size() << " arguments: " << trace;
            trace += got.value_or("-") + " ";
        }
    }
}
