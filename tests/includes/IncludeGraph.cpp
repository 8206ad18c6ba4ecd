#include "tests/includes/IncludeGraph.hpp"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace includes {
namespace {

namespace fs = std::filesystem;

// The house plan's layers by top folder; an arrow goes down, or stays inside one top folder.
// The game and the server share a layer, so neither may reach the other.
std::optional<int> LayerOf(const std::string& folder) {
    static const std::map<std::string, int> layers = {
        {"base", 0}, {"engine", 1}, {"protocol", 2}, {"rules", 3}, {"game", 4}, {"server", 4}, {"apps", 5}};
    auto top = folder.substr(0, folder.find('/'));
    auto found = layers.find(top);
    if (found == layers.end()) return std::nullopt;
    return found->second;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// Inside the engine, the layers the plan orders: the platform (window and event pump) under
// input, input under the UI, which takes its pointer from input, and the UI under the renderer
// that draws it. The other engine folders keep only to the build graph.
std::optional<int> EngineLayerOf(const std::string& folder) {
    static const std::map<std::string, int> layers = {
        {"engine/platform", 0}, {"engine/input", 1}, {"engine/ui", 2}, {"engine/render", 3}};
    auto second = folder.find('/', folder.find('/') + 1);
    auto found = layers.find(folder.substr(0, second));
    if (found == layers.end()) return std::nullopt;
    return found->second;
}

// Whether the plan's layers forbid an arrow from one folder to another.
bool Forbidden(const std::string& from, const std::string& to) {
    if (TopFolder(from) == TopFolder(to)) {
        auto fromLayer = EngineLayerOf(from), toLayer = EngineLayerOf(to);
        return fromLayer && toLayer && *toLayer > *fromLayer;
    }
    auto fromLayer = LayerOf(from), toLayer = LayerOf(to);
    return fromLayer && toLayer && *toLayer >= *fromLayer;
}

class Index {
public:
    explicit Index(const Graph& graph) {
        for (const auto& library : graph.Libraries) {
            _byName[library.Name] = &library;
            // A folder two targets name belongs to the first, the racer_library that made it.
            for (const auto& folder : library.Folders) _owners.try_emplace(folder, library.Name);
        }
    }

    // The library owning the deepest folder that holds path.
    std::optional<std::string> OwnerOf(const std::string& path) const {
        std::string folder = path;
        while (true) {
            auto slash = folder.rfind('/');
            if (slash == std::string::npos) return std::nullopt;
            folder.resize(slash);
            auto found = _owners.find(folder);
            if (found != _owners.end()) return found->second;
        }
    }

    bool IsTopFolder(const std::string& top) const {
        for (const auto& [folder, owner] : _owners)
            if (TopFolder(folder) == top) return true;
        return false;
    }

    // A library reaches itself, every library it links, and what those pass on publicly.
    const std::set<std::string>& Reach(const std::string& name) {
        auto cached = _reach.find(name);
        if (cached != _reach.end()) return cached->second;
        std::set<std::string> reach = {name};
        if (auto* library = Find(name)) {
            for (const auto* deps : {&library->Public, &library->Private})
                for (const auto& dep : *deps) AddPublicClosure(dep, reach);
        }
        return _reach[name] = std::move(reach);
    }

    // A library in name's reach that links target privately, which is why name cannot see it.
    std::optional<std::string> PrivateHolder(const std::string& name, const std::string& target) {
        for (const auto& reached : Reach(name)) {
            if (reached == name) continue;
            if (auto* library = Find(reached)) {
                for (const auto& dep : library->Private)
                    if (dep == target || Reach(dep).count(target)) return reached;
            }
        }
        return std::nullopt;
    }

    const Library* Find(const std::string& name) const {
        auto found = _byName.find(name);
        return found == _byName.end() ? nullptr : found->second;
    }

private:
    void AddPublicClosure(const std::string& name, std::set<std::string>& reach) const {
        if (!reach.insert(name).second) return;
        if (auto* library = Find(name))
            for (const auto& dep : library->Public) AddPublicClosure(dep, reach);
    }

    std::map<std::string, const Library*> _byName;
    std::map<std::string, std::string> _owners;
    std::map<std::string, std::set<std::string>> _reach;
};

// The name of a line's quoted include ("#include \"name\"", spaces allowed around "#"), if it has one.
std::optional<std::string> QuotedInclude(const std::string& line) {
    auto at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"') return std::nullopt;
    auto end = line.find('"', at + 1);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(at + 1, end - at - 1);
}

std::string Normal(const fs::path& path) { return path.lexically_normal().generic_string(); }

}  // namespace

std::optional<Graph> ReadGraph(std::istream& text, std::string& error) {
    Graph graph;
    std::map<std::string, size_t> indices;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, kind, value, extra;
        if (!(words >> name >> kind >> value) || (words >> extra) ||
            (kind != "folder" && kind != "public" && kind != "private")) {
            error = "line " + std::to_string(number) +
                    ": expected \"<target> folder|public|private <value>\", got \"" + line + "\"";
            return std::nullopt;
        }
        auto [entry, added] = indices.try_emplace(name, graph.Libraries.size());
        if (added) graph.Libraries.push_back(Library{name, {}, {}, {}});
        auto& library = graph.Libraries[entry->second];
        (kind == "folder"   ? library.Folders
         : kind == "public" ? library.Public
                            : library.Private)
            .push_back(value);
    }
    return graph;
}

std::vector<std::string> CheckLayers(const Graph& graph) {
    Index index(graph);
    std::vector<std::string> faults;
    for (const auto& library : graph.Libraries) {
        for (const auto* deps : {&library.Public, &library.Private}) {
            for (const auto& dep : *deps) {
                const auto* target = index.Find(dep);
                if (!target || library.Folders.empty() || target->Folders.empty()) continue;
                const auto& from = library.Folders.front();
                const auto& to = target->Folders.front();
                if (!Forbidden(from, to)) continue;
                faults.push_back("the build graph has an arrow the house plan forbids: " + library.Name +
                                 " (" + from + ") -> " + dep + " (" + to + ")");
            }
        }
    }
    return faults;
}

std::vector<std::string> CheckIncludes(const Graph& graph, const fs::path& root,
                                       const std::vector<std::string>& files) {
    Index index(graph);
    std::vector<std::string> faults;
    for (const auto& file : files) {
        auto owner = index.OwnerOf(file);
        if (!owner) {
            faults.push_back(file + ": no library of the build graph owns its folder");
            continue;
        }
        std::ifstream in(root / file);
        if (!in) {
            faults.push_back(file + ": cannot be read");
            continue;
        }
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            auto quoted = QuotedInclude(line);
            if (!quoted) continue;
            const std::string written = *quoted;
            // Like the compiler: the including file's folder first, then the source root.
            auto beside = Normal(fs::path(file).parent_path() / written);
            auto path = fs::exists(root / beside) ? beside : Normal(written);
            auto where = file + ":" + std::to_string(number) + ": #include \"" + written + "\": ";
            auto target = index.OwnerOf(path);
            if (!target) {
                if (index.IsTopFolder(TopFolder(path)))
                    faults.push_back(where + "no library of the build graph owns " +
                                     fs::path(path).parent_path().generic_string());
                continue;
            }
            if (index.Reach(*owner).count(*target)) continue;
            auto fault = where + *owner + " does not reach " + *target + " (no arrow " + *owner + " -> " +
                         *target + " in the build graph";
            if (auto holder = index.PrivateHolder(*owner, *target))
                fault += "; " + *holder + " links it privately, so it does not pass it on";
            faults.push_back(fault + ")");
        }
    }
    return faults;
}

}  // namespace includes
