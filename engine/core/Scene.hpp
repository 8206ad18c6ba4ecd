#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class GameObject;

// A loaded scene: its build index, its name and its root objects.
class Scene {
public:
    int BuildIndex() const { return _buildIndex; }
    const std::string& Name() const { return _name; }
    const std::vector<std::unique_ptr<GameObject>>& Roots() const { return _roots; }
    GameObject* FindRoot(std::string_view name) const;

    Scene(int buildIndex, std::string name);
    ~Scene();

private:
    friend class World;
    friend class GameObject;
    int _buildIndex;
    std::string _name;
    std::vector<std::unique_ptr<GameObject>> _roots;
};

// The progress of a scene load or unload; a sequence can await it.
class AsyncOperation {
public:
    struct State {
        bool done = false;
        float progress = 0;
        std::string error;  // empty unless the operation failed
    };
    AsyncOperation() : _state(std::make_shared<State>()) {}
    explicit AsyncOperation(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool IsDone() const { return _state->done; }
    float Progress() const { return _state->progress; }
    bool Failed() const { return !_state->error.empty(); }
    const std::string& Error() const { return _state->error; }
    const std::shared_ptr<State>& GetState() const { return _state; }

private:
    std::shared_ptr<State> _state;
};

// Scenes by build index: 0 is loaded at launch and never unloaded; others load additively over
// a few frames. A scene is a JSON asset (see Template) or, for tests, a function that builds it.
class SceneManager {
public:
    static void Register(int buildIndex, std::string assetName);
    static void RegisterBuilder(int buildIndex, std::string name, std::function<void(Scene&)> build);
    static void ClearRegistry();

    static AsyncOperation LoadSceneAsync(int buildIndex);
    static AsyncOperation UnloadSceneAsync(int buildIndex);
    // Loads at once; used for the root scene at launch.
    static Scene* LoadScene(int buildIndex);

    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene* scene);
    static Scene* GetSceneByBuildIndex(int buildIndex);
    static std::vector<Scene*> LoadedScenes();
};
