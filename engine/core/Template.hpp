#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/math/Math.hpp"

class GameObject;
class Scene;

// A bad asset: the message names the file and the key.
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parsed template (prefab) or scene file from assets/: a JSON tree of objects with their
// components and authored field values.
class Template {
public:
    struct Impl;
    explicit Template(std::unique_ptr<Impl> impl);
    ~Template();
    const std::string& Name() const;
    const Impl& Data() const { return *_impl; }

private:
    std::unique_ptr<Impl> _impl;
};
using TemplateAsset = std::shared_ptr<const Template>;

// Authored content under the assets folder, by name without the ".json" ending.
class Assets {
public:
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& Root();
    // Loads and caches a template or scene; throws AssetError for a missing or malformed file.
    static TemplateAsset Load(std::string_view name);
    // A template from JSON text, for tests and generated content.
    static TemplateAsset Parse(std::string_view name, std::string_view json);
    static std::optional<std::string> ReadText(std::string_view relativePath);
    static void ClearCache();
};

// Builds the template's object tree under the parent (or at the root of the active scene);
// authored fields are set and references inside the tree resolved before any Awake runs.
GameObject* Instantiate(const Template& asset, GameObject* parent = nullptr);
GameObject* Instantiate(const Template& asset, GameObject* parent, const Vec3& position);
// Builds every root object of a scene file into the scene.
void InstantiateScene(const Template& asset, Scene& scene);
// The template's tree outside any scene, its fields bound, with no lifecycle call: for reading
// what a template holds (the networked runner reads its objects' networked fields this way).
std::unique_ptr<GameObject> BuildDetached(const Template& asset);
