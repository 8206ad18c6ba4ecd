// Checks that every quoted include of the source tree follows an arrow of the build graph:
//   racer_include_check GRAPH ROOT FOLDER...
// GRAPH is the file CMake writes at configure time; the files checked are the tracked .cpp and
// .hpp files under ROOT's FOLDERs (every such file there when ROOT is not a git checkout).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/includes/IncludeGraph.hpp"

namespace {

namespace fs = std::filesystem;

bool IsSource(const fs::path& path) {
    auto extension = path.extension();
    return extension == ".cpp" || extension == ".hpp" || extension == ".h";
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The files git tracks under the folders, or nothing when git or the checkout is missing.
std::vector<std::string> TrackedFiles(const fs::path& root, const std::vector<std::string>& folders) {
    std::string command = "git -C " + Quoted(root.string()) + " ls-files -z --";
    for (const auto& folder : folders) command += " " + Quoted(folder);
    command += " 2>/dev/null";
    std::vector<std::string> files;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return files;
    std::string name;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\0') {
            name += static_cast<char>(c);
            continue;
        }
        if (IsSource(name)) files.push_back(name);
        name.clear();
    }
    if (pclose(pipe) != 0) files.clear();
    return files;
}

std::vector<std::string> FilesOnDisk(const fs::path& root, const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const auto& folder : folders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
            if (entry.is_regular_file() && IsSource(entry.path()))
                files.push_back(entry.path().lexically_relative(root).generic_string());
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: racer_include_check GRAPH ROOT FOLDER...\n";
        return 2;
    }
    const fs::path root = argv[2];
    const std::vector<std::string> folders(argv + 3, argv + argc);

    std::ifstream text(argv[1]);
    if (!text) {
        std::cerr << argv[1] << ": cannot read the build graph (CMake writes it at configure time)\n";
        return 1;
    }
    std::string error;
    auto graph = includes::ReadGraph(text, error);
    if (!graph) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }

    auto files = TrackedFiles(root, folders);
    if (files.empty()) files = FilesOnDisk(root, folders);
    if (files.empty()) {
        std::cerr << "no source files under " << root.string() << " to check\n";
        return 1;
    }

    auto faults = includes::CheckLayers(*graph);
    auto includeFaults = includes::CheckIncludes(*graph, root, files);
    faults.insert(faults.end(), includeFaults.begin(), includeFaults.end());
    for (const auto& fault : faults) std::cerr << fault << "\n";
    std::cout << files.size() << " files of " << graph->Libraries.size() << " libraries checked, "
              << faults.size() << " faults\n";
    return faults.empty() ? 0 : 1;
}
