#pragma once
// The race session object as the game makes it (runner, scene manager, pool, callbacks), on the
// in-process relay, with a bare GameManager for the game's scene loading.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "game/match/CustomNetworkSceneManager.hpp"
#include "game/match/NetworkObjectPoolDefault.hpp"
#include "tests/engine/net/RunnerTestSupport.hpp"

class ComponentRegistry;
void RegisterSessionTestComponents(ComponentRegistry& registry);

struct TallyState {
    net::Networked<int> Value{0, 1 << 20};
};
BOOST_DESCRIBE_STRUCT(TallyState, (), (Value))

// A networked object with one value; it counts its spawns and notes, each tick it simulates,
// the session's input next to what the pointer did.
class Tally : public net::NetworkBehaviourOf<TallyState> {
public:
    struct TickSeen {
        net::Tick tick;
        bool move = false;
        bool held = false;
    };
    int spawned = 0;
    int spawnedValue = -1;
    std::vector<TickSeen> ticks;

protected:
    void Spawned() override;
    void FixedUpdateNetwork() override;
};

// What the session told a peer about its scene loads, with the frame and the active scene.
class LoadRecorder : public net::NetworkRunnerCallbacks {
public:
    struct Load {
        bool done = false;
        int64_t frame = 0;
        int activeScene = -1;
    };
    std::vector<Load> loads;

    void OnSceneLoadStart(net::NetworkRunner&) override { Note(false); }
    void OnSceneLoadDone(net::NetworkRunner&) override { Note(true); }

private:
    void Note(bool done);
};

struct GamePeer {
    Ref<GameObject> object;
    Ref<net::NetworkRunner> runner;
    Ref<CustomNetworkSceneManager> scenes;
    Ref<NetworkObjectPoolDefault> pool;
    std::unique_ptr<LoadRecorder> heard = std::make_unique<LoadRecorder>();
    Task<net::StartGameResult> start;
};

class GameSessionTest : public SessionTest {
protected:
    // Scenes 1 and 2 hold this many tallies each, as scene objects.
    static constexpr int TalliesPerScene = 2;

    GameSessionTest();
    ~GameSessionTest() override;

    GamePeer& JoinGame();
    // The scene objects the session has registered on the peer, in id order.
    static std::vector<Tally*> SceneTallies(const GamePeer& peer);
    uint32_t TallyId(const GamePeer& peer) const { return peer.runner->TemplateIdOf(*tally); }

    TemplateAsset tally;
    std::vector<std::unique_ptr<GamePeer>> gamePeers;
};
