#pragma once
// Sessions of several runners in one process, on the in-process relay, in virtual time: the test
// behaviours and templates they spawn, and a fixture that starts peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LocalRelay.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/net/NetworkTransform.hpp"

class ComponentRegistry;
void RegisterRunnerTestComponents(ComponentRegistry& registry);

struct TestInput {
    net::Networked<bool> Move;
};
BOOST_DESCRIBE_STRUCT(TestInput, (), (Move))

struct MoverState {
    net::Networked<int> Steps{0, 1 << 20};
    net::Networked<float> Progress{0, 100, 0.001f};
    net::Networked<bool> Moving;
    net::String<16> Tag;
    net::Networked<int> FinishMs{0, 1 << 30};  // simulation milliseconds; 0 until it finishes
};
BOOST_DESCRIBE_STRUCT(MoverState, (), (Steps, Progress, Moving, Tag, FinishMs))

// A runner-like object: on its state authority it walks +z while Moving is set (or, when it follows
// input, while its input authority holds), counting steps and progress, and notes the simulation
// time at which progress reaches 100. Each peer's copy records what its callbacks saw.
class Mover : public net::NetworkBehaviourOf<MoverState> {
public:
    static constexpr float Speed = 30;  // units a second; progress grows as fast
    bool followInput = false;
    // Where the race's start timer is: the object whose Race says when to go, or none.
    net::ObjectId raceId;

    int spawnedCount = 0;
    std::string spawnedTag;
    int spawnedSteps = -1;
    bool spawnedWithAuthority = false;
    int despawnedCount = 0;
    bool despawnedWithState = false;
    int renders = 0;

protected:
    void Spawned() override;
    void Despawned(net::NetworkRunner& runner, bool hasState) override;
    void FixedUpdateNetwork() override;
    void Render() override { ++renders; }
};

struct RaceState {
    net::TickTimer Start;
};
BOOST_DESCRIBE_STRUCT(RaceState, (), (Start))

class Race : public net::NetworkBehaviourOf<RaceState> {};

// Notes the order of the frame's calls it gets, into one list for every instance.
class Recorder : public net::NetworkBehaviour {
public:
    static std::vector<std::string> calls;

protected:
    void FixedUpdate() override { calls.push_back("FixedUpdate"); }
    void Update() override { calls.push_back("Update"); }
    void LateUpdate() override { calls.push_back("LateUpdate"); }
    void FixedUpdateNetwork() override { calls.push_back("FixedUpdateNetwork"); }
    void Render() override { calls.push_back("Render"); }
};

// Records what the runner told it (it outlives the runner); supplies the local player's input.
class TestCallbacks : public net::NetworkRunnerCallbacks {
public:
    bool holding = false;
    // Makes the tick's input of a session with another input record than TestInput.
    std::function<void(net::NetworkInput&)> fillInput;
    std::vector<net::PlayerIndex> joined, left;
    std::vector<net::ShutdownReason> shutdowns;
    int disconnects = 0, loadStarts = 0, loadsDone = 0, inputs = 0;

    void OnInput(net::NetworkRunner& runner, net::NetworkInput& input) override;
    void OnPlayerJoined(net::NetworkRunner&, net::PlayerIndex player) override { joined.push_back(player); }
    void OnPlayerLeft(net::NetworkRunner&, net::PlayerIndex player) override { left.push_back(player); }
    void OnDisconnected(net::NetworkRunner&) override { ++disconnects; }
    void OnShutdown(net::NetworkRunner&, net::ShutdownReason reason) override { shutdowns.push_back(reason); }
    void OnSceneLoadStart(net::NetworkRunner&) override { ++loadStarts; }
    void OnSceneLoadDone(net::NetworkRunner&) override { ++loadsDone; }
};

// Follows the session's scene: a scene here is `count` movers under one root per peer, built
// from the mover template in a fixed order, registered in that order.
class TestScenes : public Behaviour, public net::NetworkSceneManager {
public:
    TemplateAsset objectTemplate;
    int objectsPerScene = 3;
    // Frames a load takes, as a big scene would.
    int loadFrames = 0;
    int current = -1;
    GameObject* root = nullptr;
    std::vector<net::NetworkObject*> registered;

    void Initialize(net::NetworkRunner& runner) override { _runner = &runner; }
    bool IsReady(net::NetworkRunner& runner) override { return current == runner.CurrentScene(); }
    void Shutdown(net::NetworkRunner&) override { _runner = nullptr; }

protected:
    void LateUpdate() override;

private:
    net::NetworkRunner* _runner = nullptr;
    int _loading = 0;
};

// Keeps released instances, deactivated, and hands them out again for the same template.
class ReusingPool final : public net::NetworkObjectPool {
public:
    int made = 0, reused = 0, released = 0;
    net::NetworkObject* AcquireInstance(net::NetworkRunner& runner,
                                        const net::NetworkObjectInfo& info) override;
    void ReleaseInstance(net::NetworkRunner& runner, net::NetworkObject& instance,
                         bool isSceneObject) override;

private:
    std::map<uint32_t, std::vector<Ref<net::NetworkObject>>> _free;
};

// The templates a session's runners share.
struct TestTemplates {
    TemplateAsset mover;        // NetworkObject, NetworkTransform with a visual child, Mover
    TemplateAsset shared;       // the same, and anyone may take state authority over it
    TemplateAsset leaver;       // the same, despawned when its state authority leaves
    TemplateAsset masterOwned;  // the same, goes with the master client's role
    TemplateAsset race;         // NetworkObject, Race
    TemplateAsset recorder;     // NetworkObject, Recorder
    static TestTemplates Load();
    std::vector<TemplateAsset> Table() const { return {mover, shared, leaver, masterOwned, race, recorder}; }
};

// One peer: its session object with the runner, the callbacks and the scene manager.
struct TestPeer {
    // The session object goes when its runner shuts down; what the test reads afterwards is here.
    Ref<GameObject> object;
    Ref<net::NetworkRunner> runner;
    Ref<TestScenes> scenes;
    std::unique_ptr<TestCallbacks> callbacks = std::make_unique<TestCallbacks>();
    std::unique_ptr<ReusingPool> pool;
    Task<net::StartGameResult> start;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest();
    // Frames on the given clock instead of virtual time, for sessions on a relay in another
    // process, whose time is real: waits are then in real seconds and spin frames until done.
    explicit SessionTest(const Clock* realClock);
    ~SessionTest() override;

    struct JoinOptions {
        LocalRelay::Impairment impairment;
        bool allowCreate = true;
        bool withInput = true;
        // Another input record than TestInput; the peer's callbacks' fillInput makes each tick's.
        net::InputType input;
        std::vector<TemplateAsset> templates;  // empty: the shared table
        net::RefusedWrites refusedWrites = net::RefusedWrites::Restore;
    };
    // Starts a peer and runs frames until its start is done; the peer's user id is "user-N".
    TestPeer& Join(JoinOptions options);
    TestPeer& Join();
    TestPeer& Join(LocalRelay::Impairment line);
    TestPeer& StartJoining(JoinOptions options);
    void Run(double seconds);
    bool RunUntil(const std::function<bool()>& condition, double seconds = 5);
    // Peer's view of an object, or none.
    static net::NetworkObject* View(const TestPeer& peer, net::ObjectId id) {
        return peer.runner->FindObject(id);
    }
    static Mover* MoverOf(const TestPeer& peer, net::ObjectId id);
    // Every peer's start is done; every runner sees this many players.
    bool AllStarted() const {
        return std::all_of(peers.begin(), peers.end(), [](auto& p) { return p->start.IsDone(); });
    }
    bool AllSeePlayers(size_t count) const {
        return std::all_of(peers.begin(), peers.end(),
                           [count](auto& p) { return p->runner->ActivePlayers().size() == count; });
    }

    static constexpr float FrameTime = 1.0f / 60;
    const Clock* realClock = nullptr;
    Application app;
    // The session every peer joins.
    std::string sessionName = "match-1";
    // Where the peers connect: the in-process relay, or (when set) a relay at this address over
    // ENet, with credentials made by credentialFor.
    std::string relayAddress;
    std::function<std::string(const std::string& user)> credentialFor;
    std::unique_ptr<LocalRelay> relay;
    TestTemplates templates;
    std::vector<std::unique_ptr<TestPeer>> peers;
    int nextUser = 1;
};
