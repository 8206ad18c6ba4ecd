/*
 * Checks the build-graph rules from three sides: which quoted includes CheckIncludes accepts,
 * which arrows CheckLayers accepts, and which text ReadGraph refuses. The first two tests turn
 * graph text into a Graph through ReadOrFail and then walk a table of cases. The include test also
 * writes small source trees to disk, because the checker opens the files and probes for headers.
 * Join prints the returned faults in failure messages.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/includes/IncludeGraph.hpp"
#include "tests/support/TempDir.hpp"

namespace {

// A parse error is recorded without stopping the caller, which then gets an empty graph instead of
// dereferencing an empty optional.
includes::Graph ReadOrFail(const std::string& text) {
    std::istringstream in(text);
    std::string error;
    auto graph = includes::ReadGraph(in, error);
    EXPECT_TRUE(graph) << error;
    return graph ? *graph : includes::Graph{};
}

// Two engine libraries, one passing engine_a on and one keeping it private, the game above
// both and a server library above the private one.
const char* const kGraph =
    "engine_a folder engine/a\n"
    "engine_b folder engine/b\n"
    "engine_b public engine_a\n"
    "engine_c folder engine/c\n"
    "engine_c private engine_a\n"
    "game folder game\n"
    "game public engine_b\n"
    "game public engine_c\n"
    "server_x folder server/x\n"
    "server_x public engine_c\n";

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace

TEST(IncludeCheck, AllowsOnlyIncludesAlongTheGraphsArrows) {
    struct Case {
        const char* what;
        const char* file;
        const char* include;
        const char* fault;  // empty: the include is allowed
    };
    // Reach decides these. From game, engine_b passes engine_a on publicly, so the include is
    // allowed; from server_x, the reach is only server_x and engine_c, since engine_c holds
    // engine_a privately, and the fault names engine_c as the holder.
    const Case cases[] = {
        {"a direct dependency", "engine/b/B.cpp", "#include \"engine/a/A.hpp\"", ""},
        {"a dependency's public dependency", "game/core/G.cpp", "#include \"engine/a/A.hpp\"", ""},
        {"its own private dependency", "engine/c/C.cpp", "#include \"engine/a/A.hpp\"", ""},
        {"its own folder, by a name beside it", "engine/a/A.cpp", "#include \"AImpl.hpp\"", ""},
        {"a system header in angle brackets", "engine/a/A.cpp", "#include <engine/b/B.hpp>", ""},
        {"a library up the graph", "engine/a/A.cpp", "  #  include \"engine/b/B.hpp\"",
         "engine/a/A.cpp:2: #include \"engine/b/B.hpp\": engine_a does not reach engine_b"},
        {"a library up the graph, by a relative name", "engine/a/A.cpp", "#include \"../b/B.hpp\"",
         "engine_a does not reach engine_b"},
        {"the server reaching the game", "server/x/X.cpp", "#include \"game/core/G.hpp\"",
         "server_x does not reach game"},
        {"a dependency's private dependency", "server/x/X.cpp", "#include \"engine/a/A.hpp\"",
         "server_x does not reach engine_a (no arrow server_x -> engine_a in the build graph; engine_c links "
         "it "
         "privately"},
        {"a folder no library owns", "game/G.cpp", "#include \"engine/zz/Z.hpp\"",
         "no library of the build graph owns engine/zz"},
        {"a file in a folder no library owns", "engine/zz/Z.cpp", "#include \"engine/a/A.hpp\"",
         "engine/zz/Z.cpp: no library of the build graph owns its folder"},
    };
    auto graph = ReadOrFail(kGraph);
    for (const Case& c : cases) {
        TempDir tree;
        // The headers must exist, because a name is resolved beside the including file only if
        // that file is there. Without engine/b/B.hpp, "../b/B.hpp" would stay as written, match no
        // owner or top folder, and give no fault.
        for (const char* header :
             {"engine/a/A.hpp", "engine/a/AImpl.hpp", "engine/b/B.hpp", "game/core/G.hpp"})
            tree.Write(header, "#pragma once\n");
        tree.Write(c.file, std::string("// ") + c.what + "\n" + c.include + "\n");
        auto faults = includes::CheckIncludes(graph, tree.Path(), {c.file});
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.what << ": " << Join(faults);
        } else {
            // Stops the test here on a wrong count, since the next check reads faults[0].
            ASSERT_EQ(faults.size(), 1u) << c.what << ": " << Join(faults);
            EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.what << ": " << faults[0];
        }
    }
}

TEST(IncludeCheck, KeepsTheGraphToTheHousePlansLayers) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // An arrow between top folders must go strictly down: game and server are both layer 4, so
    // neither direction passes. Inside engine an equal or lower layer is fine, and a folder
    // without a layer, such as engine/core, is not ordered at all.
    const Case cases[] = {
        {"engine/b", "engine/a", true},
        {"protocol", "engine/json", true},
        {"rules", "protocol", true},
        {"game", "rules", true},
        {"server/game", "server/nakama", true},
        {"apps/racer", "game", true},
        {"engine/core", "base", true},
        {"server/nakama", "base", true},
        {"base", "engine/core", false},
        {"base", "server/nakama", false},
        {"engine/core", "game", false},
        {"engine/json", "protocol", false},
        {"protocol", "rules", false},
        {"game", "server/game", false},
        {"server/game", "game", false},
        {"rules", "apps/racer", false},
        {"engine/input", "engine/platform", true},
        {"engine/ui", "engine/input", true},
        {"engine/render", "engine/platform", true},
        {"engine/platform", "engine/core", true},
        {"engine/input", "engine/ui", false},
        {"engine/platform", "engine/input", false},
        {"engine/platform", "engine/render", false},
        {"engine/ui", "engine/render", false},
    };
    for (const Case& c : cases) {
        // Both targets need a folder line, because CheckLayers skips an arrow when either end has
        // none. The link is private, which counts the same as a public one there.
        auto graph =
            ReadOrFail(std::string("from folder ") + c.from + "\nto folder " + c.to + "\nfrom private to\n");
        auto faults = includes::CheckLayers(graph);
        EXPECT_EQ(faults.empty(), c.allowed) << c.from << " -> " << c.to << ": " << Join(faults);
    }
}

// The three texts cover a missing value, an unknown kind and a fourth word.
TEST(IncludeCheck, RejectsAGraphLineItCannotRead) {
    for (const char* text :
         {"engine_a folder\n", "engine_a owns engine/a\n", "engine_a folder engine/a extra\n"}) {
        std::istringstream in(std::string("engine_b folder engine/b\n") + text);
        std::string error;
        EXPECT_FALSE(includes::ReadGraph(in, error)) << text;
        EXPECT_NE(error.find("line 2"), std::string::npos) << text << ": " << error;
    }
}
