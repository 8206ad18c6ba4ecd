#pragma once

namespace net {
class NetworkRunner;

// Follows the session's scene (NetworkRunner::CurrentScene) and loads it the game's way, then
// hands the scene's networked objects to the runner (RegisterSceneObjects, SceneLoadDone).
class NetworkSceneManager {
public:
    virtual ~NetworkSceneManager() = default;
    virtual void Initialize(NetworkRunner& runner) = 0;
    // The session's current scene is loaded and no other load is pending.
    virtual bool IsReady(NetworkRunner& runner) = 0;
    virtual void Shutdown(NetworkRunner& runner) = 0;
};
}  // namespace net
