/*
 * Compares the session's scene number with the last one taken up, once a frame, and on a
 * difference runs a coroutine that loads the scene and registers its networked objects with the
 * session. Two flags keep loads from overlapping and remember a change seen meanwhile. Until
 * Initialize supplies a runner, LateUpdate does nothing.
 */
#include "game/match/CustomNetworkSceneManager.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "game/core/GameManager.hpp"

void CustomNetworkSceneManager::Initialize(net::NetworkRunner& runner) { _runner = &runner; }

bool CustomNetworkSceneManager::IsReady(net::NetworkRunner& runner) {
    if (_wait || _outdated) return false;
    return runner.CurrentScene() == _currentScene;
}

void CustomNetworkSceneManager::Shutdown(net::NetworkRunner& /*runner*/) {
    StopAllCoroutines();
    _runner.Reset();
    _wait = false;
    _outdated = false;
    _currentScene = -1;
}

void CustomNetworkSceneManager::LateUpdate() {
    net::NetworkRunner* runner = _runner.Get();
    if (!runner) return;
    // The flag outlives the difference: if the session goes from 1 to 2 and back to 1 during a
    // load, Load runs again for 1, finds that scene active and only registers its objects.
    if (runner->CurrentScene() != _currentScene)
        _outdated = true;
    else if (!_outdated)
        return;
    // A change during a load waits for the load to end and is loaded on the next frame.
    if (_wait) return;
    _wait = true;
    _outdated = false;
    _currentScene = runner->CurrentScene();
    StartCoroutine(Load());
}

Coroutine CustomNetworkSceneManager::Load() {
    if (net::NetworkRunner* runner = _runner.Get()) runner->InvokeSceneLoadStart();
    const Scene* active = SceneManager::GetActiveScene();
    if ((!active || active->BuildIndex() != _currentScene) && GameManager::Instance) {
        // The load runs on the game manager, so that stopping this sequence never leaves the
        // game's scene loading half done.
        Ref<GameManager> game = GameManager::Instance.Get();
        CoroutineHandle load = game->StartCoroutine(game->LoadScene(_currentScene));
        // The wait also ends when the game manager is gone, so _wait cannot stay set for good.
        const WaitUntil loaded{[game, load] { return !game || !game->IsRunning(load); }};
        co_await loaded;
    }
    const NextFrame frame;
    co_await frame;
    _wait = false;
    // Fetched again because the session may have vanished during the waits above.
    net::NetworkRunner* runner = _runner.Get();
    if (!runner) co_return;
    std::vector<net::NetworkObject*> objects;
    if (const Scene* scene = SceneManager::GetActiveScene()) objects = FindNetworkObjects(*scene);
    runner->RegisterSceneObjects(objects);
    runner->InvokeSceneLoadDone();
}

std::vector<net::NetworkObject*> CustomNetworkSceneManager::FindNetworkObjects(const Scene& scene) {
    std::vector<net::NetworkObject*> found;
    for (const auto& root : scene.Roots()) {
        for (net::NetworkObject* object : root->GetComponentsInChildren<net::NetworkObject>(true)) {
            // Instances spawned from templates are the pool's, not the scene's.
            if (!object->IsSceneObject() || !object->GetGameObject().ActiveInHierarchy()) continue;
            found.push_back(object);
        }
    }
    // Deactivated only after the walk: switching off a parent earlier would make its nested
    // objects fail the ActiveInHierarchy test and be left out.
    for (net::NetworkObject* object : found) object->GetGameObject().SetActive(false);
    return found;
}
