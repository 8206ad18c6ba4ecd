/*
 * Turns JSON assets into trees of game objects. Text is read below the asset root, parsed into a
 * shared immutable template and cached by name; a Builder then creates the objects and components
 * detached from any scene and queues each component's fields. Only when the whole tree exists are
 * the fields bound, so that references can resolve, and only after that is the tree placed. Bad
 * input at any stage throws an AssetError, which the bind context labels with the file and the
 * position in it.
 */
#include "engine/core/Template.hpp"

#include <boost/json.hpp>
#include <map>

#include "base/Files.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/World.hpp"

namespace json = boost::json;

struct Template::Impl {
    std::string name;
    // The name shown in error messages; reading goes through AssetRoot() instead.
    std::string file;
    json::value root;
};

Template::Template(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
// Defined here, where Impl is complete, because the unique_ptr has to delete it.
Template::~Template() = default;
const std::string& Template::Name() const { return _impl->name; }

namespace {
std::filesystem::path& AssetRoot() {
    // A local static is set up on first use, so it is ready even if called during static
    // initialization.
    static std::filesystem::path root = RACER_SOURCE_ASSETS_DIR;
    return root;
}
std::map<std::string, TemplateAsset, std::less<>>& Cache() {
    static std::map<std::string, TemplateAsset, std::less<>> cache;
    return cache;
}

// Asset names never leave the assets folder.
bool SafeRelative(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    std::filesystem::path p{std::string(name)};
    // Only a whole ".." part counts: "a..b" passes, while "ui/../car" is refused even though it
    // would stay inside the folder.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}
}  // namespace

void Assets::SetRoot(std::filesystem::path root) {
    AssetRoot() = std::move(root);
    // Cached templates came from the old root and would otherwise still be returned by name.
    // Templates that callers hold stay alive through their shared pointers.
    ClearCache();
}
const std::filesystem::path& Assets::Root() { return AssetRoot(); }
void Assets::ClearCache() { Cache().clear(); }

std::optional<std::string> Assets::ReadText(std::string_view relativePath) {
    if (!SafeRelative(relativePath)) return std::nullopt;
    return ReadFile(AssetRoot() / std::string(relativePath));
}

// Works on text from any source: the name only labels the template and its errors, and the cache
// is not touched.
TemplateAsset Assets::Parse(std::string_view name, std::string_view text) {
    auto impl = std::make_unique<Template::Impl>();
    impl->name = std::string(name);
    impl->file = "assets/" + std::string(name) + ".json";
    json::parse_options options;
    // Each generation of children costs two JSON levels, the array and the object inside it, so 64
    // allows about 32 generations in one file.
    options.max_depth = 64;
    boost::system::error_code ec;
    impl->root = json::parse(text, ec, {}, options);
    if (ec) throw AssetError(impl->file + ": not valid JSON: " + ec.message());
    if (!impl->root.is_object()) throw AssetError(impl->file + ": expected an object at the top");
    return std::make_shared<const Template>(std::move(impl));
}

TemplateAsset Assets::Load(std::string_view name) {
    if (auto it = Cache().find(name); it != Cache().end()) return it->second;
    std::string relative = std::string(name) + ".json";
    // The bare name is checked as well as the path, because the suffix can hide a bad name: an
    // empty one becomes ".json", which ReadText's own check would accept.
    auto text = SafeRelative(name) ? ReadText(relative) : std::nullopt;
    if (!text) throw AssetError("assets/" + relative + ": cannot be read");
    TemplateAsset asset = Parse(name, *text);
    // Reached only after a successful parse, so a broken asset is not cached and the next Load
    // reads it again.
    Cache().emplace(std::string(name), asset);
    return asset;
}

// Does not return. The Bind functions rely on that and use the value right after their check.
void BindContext::Fail(std::string_view why) const {
    throw AssetError(file + ": " + (path.empty() ? "/" : path) + ": " + std::string(why));
}

// A leading slash means a path from a root object; anything else is looked up from the root of the
// template instance being bound. Null means nothing was found or the reference was empty.
GameObject* BindContext::Resolve(std::string_view reference) const {
    if (reference.empty()) return nullptr;
    if (reference.front() == '/') {
        // The scene's new roots are still detached while binding runs, so they are searched
        // through this list before the world is asked.
        if (sceneRoots) {
            std::string_view rest = reference.substr(1);
            size_t slash = rest.find('/');
            // "/Track/Gate/Light" gives first = "Track" and leaves "Gate/Light" for Find. Without
            // a second slash, substr takes the whole rest.
            std::string_view first = rest.substr(0, slash);
            for (GameObject* r : *sceneRoots) {
                if (r->Name() != first) continue;
                if (slash == std::string_view::npos) return r;
                // A miss does not end the search, since a later root may have the same name and
                // contain the path.
                if (GameObject* o = r->Find(rest.substr(slash + 1))) return o;
            }
        }
        return GameObject::FindByPath(reference);
    }
    return root ? root->Find(reference) : nullptr;
}

void BindValue(bool& out, const json::value& v, BindContext& c) {
    if (!v.is_bool()) c.Fail("expected true or false");
    out = v.get_bool();
}

// The view points into the JSON value, so copy it if it must outlive the template.
std::string_view BindString(const json::value& v, BindContext& c) {
    if (!v.is_string()) c.Fail("expected a string");
    return {v.get_string().data(), v.get_string().size()};
}

void BindValue(std::string& out, const json::value& v, BindContext& c) {
    out = std::string(BindString(v, c));
}

// JSON text such as 1 is stored as an integer and 1.5 as a double, so a float field has to accept
// every number kind.
static double Number(const json::value& v, BindContext& c) {
    if (v.is_double()) return v.get_double();
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    c.Fail("expected a number");
}

void BindValue(float& out, const json::value& v, BindContext& c) { out = static_cast<float>(Number(v, c)); }
void BindValue(double& out, const json::value& v, BindContext& c) { out = Number(v, c); }

// Both bounds are inclusive. A number written with a fraction or exponent, such as 3.0, is stored
// as a double and refused.
int64_t BindInteger(const json::value& v, BindContext& c, int64_t min, int64_t max) {
    int64_t n = 0;
    if (v.is_int64()) {
        n = v.get_int64();
    } else if (v.is_uint64()) {
        // The parser uses the unsigned kind only for values above the int64 maximum, so no max
        // could admit one.
        c.Fail("integer out of range");
    } else {
        c.Fail("expected an integer");
    }
    if (n < min || n > max) c.Fail("integer out of range");
    return n;
}

const json::object& BindObject(const json::value& v, BindContext& c) {
    if (!v.is_object()) c.Fail("expected an object");
    return v.get_object();
}

const json::array& BindArray(const json::value& v, BindContext& c) {
    if (!v.is_array()) c.Fail("expected an array");
    return v.get_array();
}

template <int N>
static void Floats(float* out, const json::value& v, BindContext& c) {
    // Fills N consecutive floats starting at out, so callers pass the first member of a type whose
    // members lie in x, y, z, w order. A bad element throws after the earlier ones have been
    // written.
    const auto& a = BindArray(v, c);
    if (a.size() != N) c.Fail("expected " + std::to_string(N) + " numbers");
    for (int i = 0; i < N; ++i) out[i] = static_cast<float>(Number(a[i], c));
}

void BindValue(Vec2& out, const json::value& v, BindContext& c) { Floats<2>(&out.x, v, c); }
void BindValue(Vec3& out, const json::value& v, BindContext& c) { Floats<3>(&out.x, v, c); }
void BindValue(Vec4& out, const json::value& v, BindContext& c) { Floats<4>(&out.x, v, c); }

void BindValue(Quat& out, const json::value& v, BindContext& c) {
    // A rotation is authored as three Euler angles, not as four quaternion components.
    Vec3 euler;
    Floats<3>(&euler.x, v, c);
    out = math::Euler(euler);
}

void BindValue(Color& out, const json::value& v, BindContext& c) {
    if (v.is_string()) {
        std::string text(BindString(v, c));
        if (!Color::TryParseHtml(text.c_str(), out)) c.Fail("expected a colour as #RRGGBB or #RRGGBBAA");
        return;
    }
    const auto& a = BindArray(v, c);
    if (a.size() != 3 && a.size() != 4) c.Fail("expected a colour as 3 or 4 numbers");
    // Alpha starts at 1, so [1, 0, 0] becomes (1, 0, 0, 1).
    float parts[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < a.size(); ++i) parts[i] = static_cast<float>(Number(a[i], c));
    out = {parts[0], parts[1], parts[2], parts[3]};
}

void BindValue(TemplateAsset& out, const json::value& v, BindContext& c) {
    if (v.is_null()) {
        out.reset();
        return;
    }
    try {
        out = Assets::Load(BindString(v, c));
    } catch (const AssetError& e) {
        // Wrapping the inner message gives both places: the field that names the template and the
        // fault inside that template.
        c.Fail(std::string("the template it names failed: ") + e.what());
    }
}

GameObject* BindObjectReference(const json::value& v, BindContext& c) {
    if (v.is_null()) return nullptr;
    std::string_view reference = BindString(v, c);
    if (reference.empty()) return nullptr;
    GameObject* o = c.Resolve(reference);
    // Null and "" mean no object on purpose; a path that finds nothing is an error, so a
    // misspelled one is reported instead of leaving the field empty.
    if (!o) c.Fail("no object at \"" + std::string(reference) + "\"");
    return o;
}

ComponentRegistry& ComponentRegistry::Global() {
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::Insert(ComponentType type) {
    // Copied first because type itself is moved in the next call. Inserting a name again replaces
    // its earlier entry.
    std::string name = type.name;
    _types.insert_or_assign(std::move(name), std::move(type));
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
    auto it = _types.find(name);
    return it == _types.end() ? nullptr : &it->second;
}

namespace {
// Builds a tree outside any scene, then binds every component once all objects exist, so
// references can point anywhere in the tree.
class Builder {
public:
    // A component waiting for its fields. The component and JSON pointers are borrowed, so the
    // tree and the templates must outlive BindAll; file and path are copies kept for error
    // messages.
    struct Pending {
        Component* component;
        const json::object* fields;
        std::string path;
        GameObject* root;
        std::string file;
    };

    // Builds one node and, by recursion, its children. When the node names a template, that
    // template's top object becomes the source, and the node's own keys are applied over it. The
    // caller owns the result; its components still have unbound fields until BindAll.
    std::unique_ptr<GameObject> Build(const json::object& node, const std::string& file,
                                      const std::string& path, GameObject* root, int depth) {
        // Root and scene roots are null because no object reference is resolved while building;
        // the context only labels errors.
        BindContext c{file, path, nullptr, nullptr};
        // Stops a template whose children name the template itself, which would recurse forever:
        // depths 0 to 32 are built and 33 fails.
        if (depth > 32) c.Fail("templates nested too deep");
        const json::object* source = &node;
        std::string sourceFile = file;
        std::string sourcePath = path;
        TemplateAsset nested;
        if (auto* t = node.if_contains("template")) {
            BindContext::Scope scope(c, "template");
            BindValue(nested, *t, c);
            if (!nested) c.Fail("expected a template name");
            source = &nested->Data().root.get_object();
            sourceFile = nested->Data().file;
            // Positions restart at the top of the nested file, since errors now point into it.
            sourcePath = "";
            // Queued fields point into this template's JSON, which must stay alive until BindAll
            // even if the cache is cleared.
            _keep.push_back(nested);
        }
        std::string name = "GameObject";
        ReadString(*source, "name", name, sourceFile, sourcePath);
        // Read second so that the node wins: template "Car" with node name "Rival" gives "Rival".
        // A missing key leaves the earlier value, down to "GameObject".
        ReadString(node, "name", name, file, path);
        auto object = GameObject::CreateDetached(name);
        GameObject* self = object.get();
        // Each nested template starts a new reference root, so two copies of it resolve relative
        // paths within themselves. Children the node adds share that root.
        if (!root || nested) root = self;
        ApplyTransform(*self, *source, sourceFile, sourcePath);
        // Keys the node leaves out keep the template's values. Without a template, source is the
        // node itself and has been applied already.
        if (nested) ApplyTransform(*self, node, file, path);

        if (auto* comps = source->if_contains("components")) {
            BindContext cc{sourceFile, sourcePath + "/components", nullptr, nullptr};
            const auto& list = BindArray(*comps, cc);
            for (size_t i = 0; i < list.size(); ++i) {
                BindContext::Scope scope(cc, std::to_string(i));
                const auto& entry = BindObject(list[i], cc);
                std::string typeName;
                if (auto* t = entry.if_contains("type")) {
                    BindContext::Scope ts(cc, "type");
                    typeName = std::string(BindString(*t, cc));
                } else {
                    cc.Fail("a component needs a type");
                }
                const ComponentType* type = ComponentRegistry::Global().Find(typeName);
                if (!type) {
                    BindContext::Scope ts(cc, "type");
                    cc.Fail("unknown component type \"" + typeName + "\"");
                }
                Component* component = type->add(*self);
                if (auto* e = entry.if_contains("enabled")) {
                    BindContext::Scope es(cc, "enabled");
                    bool enabled = true;
                    BindValue(enabled, *e, cc);
                    // Only a Behaviour can be switched off; on other components the value is
                    // checked for its type and then ignored.
                    if (auto* b = dynamic_cast<Behaviour*>(component)) b->SetEnabled(enabled);
                }
                // The path is copied here because the scope changes it again when this entry ends.
                _pending.push_back({component, &entry, cc.path, root, sourceFile});
            }
        }
        // The template's children come first, then those the node adds. Without a template the
        // second entry is null, or the node's children would be built twice.
        for (const json::object* owner : {source, nested ? &node : nullptr}) {
            if (!owner) continue;
            const bool own = owner == &node;
            std::string ownerFile = own ? file : sourceFile;
            std::string ownerPath = own ? path : sourcePath;
            if (auto* kids = owner->if_contains("children")) {
                BindContext kc{ownerFile, ownerPath + "/children", nullptr, nullptr};
                const auto& list = BindArray(*kids, kc);
                for (size_t i = 0; i < list.size(); ++i) {
                    BindContext::Scope scope(kc, std::to_string(i));
                    const auto& child = BindObject(list[i], kc);
                    self->AddDetachedChild(Build(child, ownerFile, kc.path, root, depth + 1));
                }
            }
        }
        bool active = true;
        ReadBool(*source, "active", active, sourceFile, sourcePath);
        if (nested) ReadBool(node, "active", active, file, path);
        self->SetActive(active);
        return object;
    }

    // Call once, after every Build and while the trees are still alive. Components are bound in
    // the order they were queued, a parent's before its children's.
    void BindAll(const std::vector<GameObject*>* sceneRoots) {
        for (auto& p : _pending) {
            BindContext c{p.file, p.path, p.root, sceneRoots};
            const ComponentType* type = nullptr;
            // Build has already checked that the type is a string and is registered, so neither
            // lookup is checked again.
            std::string typeName(p.fields->at("type").get_string());
            type = ComponentRegistry::Global().Find(typeName);
            type->bind(*p.component, *p.fields, c);
        }
    }

private:
    static void ReadString(const json::object& node, const char* key, std::string& out,
                           const std::string& file, const std::string& path) {
        // A missing key leaves out untouched, which is what lets a template's value show through.
        if (auto* v = node.if_contains(key)) {
            BindContext c{file, path, nullptr, nullptr};
            BindContext::Scope scope(c, key);
            BindValue(out, *v, c);
        }
    }
    static void ReadBool(const json::object& node, const char* key, bool& out, const std::string& file,
                         const std::string& path) {
        if (auto* v = node.if_contains(key)) {
            BindContext c{file, path, nullptr, nullptr};
            BindContext::Scope scope(c, key);
            BindValue(out, *v, c);
        }
    }
    static void ApplyTransform(GameObject& o, const json::object& node, const std::string& file,
                               const std::string& path) {
        BindContext c{file, path, nullptr, nullptr};
        // A key outside this list fails, so a typing error is not silently ignored. A new node key
        // must be added here as well as where it is read.
        static const char* known[] = {"name",  "active",     "layer",    "position", "rotation",
                                      "scale", "components", "children", "template"};
        for (const auto& kv : node) {
            bool ok = false;
            for (const char* k : known) ok |= kv.key() == k;
            if (!ok) {
                BindContext::Scope scope(c, std::string_view(kv.key().data(), kv.key().size()));
                c.Fail("unknown key");
            }
        }
        if (auto* v = node.if_contains("layer")) {
            BindContext::Scope scope(c, "layer");
            int layer = 0;
            BindValue(layer, *v, c);
            if (layer < 0 || layer > 31) c.Fail("a layer is 0 to 31");
            o.SetLayer(layer);
        }
        if (auto* v = node.if_contains("position")) {
            BindContext::Scope scope(c, "position");
            Vec3 p;
            BindValue(p, *v, c);
            o.GetTransform().SetLocalPosition(p);
        }
        if (auto* v = node.if_contains("rotation")) {
            BindContext::Scope scope(c, "rotation");
            Quat r;
            BindValue(r, *v, c);
            o.GetTransform().SetLocalRotation(r);
        }
        if (auto* v = node.if_contains("scale")) {
            BindContext::Scope scope(c, "scale");
            Vec3 s;
            BindValue(s, *v, c);
            o.GetTransform().SetLocalScale(s);
        }
    }

    std::vector<Pending> _pending;
    std::vector<TemplateAsset> _keep;
};
}  // namespace

GameObject* Instantiate(const Template& asset, GameObject* parent) {
    Builder builder;
    auto root = builder.Build(asset.Data().root.get_object(), asset.Data().file, "", nullptr, 0);
    // Binding comes before placing: if it throws, the unique_ptr frees the unfinished tree and
    // nothing enters the scene.
    builder.BindAll(nullptr);
    Scene* scene = parent ? nullptr : World::Current().ActiveScene();
    return GameObject::Place(std::move(root), parent, scene);
}

GameObject* Instantiate(const Template& asset, GameObject* parent, const Vec3& position) {
    Builder builder;
    auto root = builder.Build(asset.Data().root.get_object(), asset.Data().file, "", nullptr, 0);
    builder.BindAll(nullptr);
    // Set before placing so the object already has a position when Place runs, and again
    // afterwards because a local position is measured from the parent.
    root->GetTransform().SetLocalPosition(position);
    Scene* scene = parent ? nullptr : World::Current().ActiveScene();
    GameObject* placed = GameObject::Place(std::move(root), parent, scene);
    placed->GetTransform().SetPosition(position);
    return placed;
}

// The caller owns the tree, which is in no scene. References with a leading slash are still looked
// up among the world's objects.
std::unique_ptr<GameObject> BuildDetached(const Template& asset) {
    Builder builder;
    auto root = builder.Build(asset.Data().root.get_object(), asset.Data().file, "", nullptr, 0);
    builder.BindAll(nullptr);
    return root;
}

void InstantiateScene(const Template& asset, Scene& scene) {
    const auto& top = asset.Data().root.get_object();
    BindContext c{asset.Data().file, "", nullptr, nullptr};
    for (const auto& kv : top) {
        // "name" is accepted but not used here, and a scene without "objects" adds nothing.
        if (kv.key() != "name" && kv.key() != "objects") {
            BindContext::Scope scope(c, std::string_view(kv.key().data(), kv.key().size()));
            c.Fail("unknown key");
        }
    }
    // One builder serves all roots, so no component is bound until every root exists and "/Name"
    // can reach a root listed later.
    Builder builder;
    std::vector<std::unique_ptr<GameObject>> roots;
    std::vector<GameObject*> rawRoots;
    if (auto* objects = top.if_contains("objects")) {
        BindContext::Scope scope(c, "objects");
        const auto& list = BindArray(*objects, c);
        for (size_t i = 0; i < list.size(); ++i) {
            BindContext::Scope item(c, std::to_string(i));
            // Each root starts with a null reference root and depth 0, so relative paths stay
            // within it.
            roots.push_back(builder.Build(BindObject(list[i], c), asset.Data().file, c.path, nullptr, 0));
            rawRoots.push_back(roots.back().get());
        }
    }
    // The raw pointers let binding search the new roots while the unique_ptrs keep ownership. A
    // throw here leaves the scene without any of them.
    builder.BindAll(&rawRoots);
    for (auto& r : roots) GameObject::Place(std::move(r), nullptr, &scene);
}
