#pragma once
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// The build graph as CMake writes it at configure time (racer_write_include_graph): each library
// or program, the source folders it owns, and the targets it links publicly and privately.
namespace includes {

struct Library {
    std::string Name;
    std::vector<std::string> Folders;
    std::vector<std::string> Public;
    std::vector<std::string> Private;
};

struct Graph {
    std::vector<Library> Libraries;
};

// Reads lines of "<target> folder|public|private <value>"; nullopt with the reason on a bad line.
std::optional<Graph> ReadGraph(std::istream& text, std::string& error);

// Arrows of the graph that the house plan's layers forbid: engine under protocol under rules
// under the game and the server, which never reach each other, and the programs on top; inside
// the engine, the platform under input under the UI under the renderer.
std::vector<std::string> CheckLayers(const Graph& graph);

// Every quoted include of the files (paths relative to root) whose library does not reach the
// included file's library, as "file:line: #include "...": what is missing".
std::vector<std::string> CheckIncludes(const Graph& graph, const std::filesystem::path& root,
                                       const std::vector<std::string>& files);

}  // namespace includes
