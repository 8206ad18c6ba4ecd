/*
 * Forwards scene requests to the current World, which holds the registry and the scenes; nothing
 * is stored on this side. Registration fills an entry by build index, and loading and unloading
 * use the same index.
 */
#include "engine/core/Scene.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/World.hpp"

Scene::Scene(int buildIndex, std::string name) : _buildIndex(buildIndex), _name(std::move(name)) {}
// Defined here because destroying the roots needs the complete GameObject type, which the header
// only forward-declares.
Scene::~Scene() = default;

GameObject* Scene::FindRoot(std::string_view name) const {
    // A root being destroyed is passed over, so a new one with the same name can be found.
    for (auto& r : _roots)
        if (r->Name() == name && !r->IsDestroying()) return r.get();
    return nullptr;
}

void SceneManager::Register(int buildIndex, std::string assetName) {
    World::Current().Registry()[buildIndex] = {assetName, assetName, nullptr};
}

void SceneManager::RegisterBuilder(int buildIndex, std::string name, std::function<void(Scene&)> build) {
    World::Current().Registry()[buildIndex] = {std::move(name), "", std::move(build)};
}

void SceneManager::ClearRegistry() { World::Current().Registry().clear(); }

AsyncOperation SceneManager::LoadSceneAsync(int buildIndex) {
    return World::Current().QueueLoad(buildIndex, false);
}
AsyncOperation SceneManager::UnloadSceneAsync(int buildIndex) {
    return World::Current().QueueLoad(buildIndex, true);
}
Scene* SceneManager::LoadScene(int buildIndex) { return World::Current().LoadNow(buildIndex); }
Scene* SceneManager::GetActiveScene() { return World::Current().ActiveScene(); }

bool SceneManager::SetActiveScene(Scene* scene) {
    // The pointer is compared, not dereferenced; an unlisted scene leaves the active one
    // unchanged.
    for (auto& s : World::Current().Scenes()) {
        if (s.get() == scene) {
            World::Current().SetActive(scene);
            return true;
        }
    }
    return false;
}

Scene* SceneManager::GetSceneByBuildIndex(int buildIndex) {
    for (auto& s : World::Current().Scenes())
        if (s->BuildIndex() == buildIndex) return s.get();
    return nullptr;
}

std::vector<Scene*> SceneManager::LoadedScenes() {
    std::vector<Scene*> out;
    if (!World::Exists()) return out;
    for (auto& s : World::Current().Scenes()) out.push_back(s.get());
    return out;
}
