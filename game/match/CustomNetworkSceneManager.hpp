#pragma once
#include <boost/describe/class.hpp>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Coroutine.hpp"
#include "engine/core/Ref.hpp"
#include "engine/net/NetworkSceneManager.hpp"

class Scene;
namespace net {
class NetworkObject;
class NetworkRunner;
}  // namespace net

// On the race session's object: follows the session's scene, loads it the game's way
// (GameManager::LoadScene) and hands the loaded scene's networked objects to the session.
class CustomNetworkSceneManager final : public Behaviour, public net::NetworkSceneManager {
public:
    void Initialize(net::NetworkRunner& runner) override;
    bool IsReady(net::NetworkRunner& runner) override;
    void Shutdown(net::NetworkRunner& runner) override;

    // The scene's networked scene objects that are active, in scene order, deactivated for the
    // session to bring in.
    static std::vector<net::NetworkObject*> FindNetworkObjects(const Scene& scene);

    // The scene loaded (or being loaded) for the session; -1 when none.
    int CurrentScene() const { return _currentScene; }
    bool Loading() const { return _wait; }

protected:
    void LateUpdate() override;

private:
    Coroutine Load();

    Ref<net::NetworkRunner> _runner;
    // A scene load is in progress.
    bool _wait = false;
    // The session's scene changed while a load was in progress.
    bool _outdated = false;
    int _currentScene = -1;

    BOOST_DESCRIBE_CLASS(CustomNetworkSceneManager, (), (), (), ())
};
