#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Task.hpp"
#include "engine/core/Template.hpp"
#include "engine/math/Math.hpp"
#include "engine/net/Messages.hpp"
#include "engine/net/NetworkInput.hpp"
#include "engine/net/NetworkObjectPool.hpp"
#include "engine/net/NetworkRunnerCallbacks.hpp"
#include "engine/net/NetworkSceneManager.hpp"
#include "engine/net/RelayLink.hpp"
#include "engine/net/RenderTimeline.hpp"
#include "engine/net/SessionClock.hpp"
#include "engine/net/StateChannel.hpp"
#include "engine/net/TickClock.hpp"

namespace net {
class NetworkBehaviour;
class NetworkObject;

// What a write to networked state by a peer without state authority leads to, once the runner
// sees it after the step that made it: a failed assertion (debug builds), or the state put back
// as it was and an error logged (release builds, and tests that look at the refusal).
enum class RefusedWrites { Assert, Restore };

struct StartGameArgs {
    std::string sessionName;
    // The relay as "host:port"; used when no link is given.
    std::string address;
    // The player's game-server session token, which the relay checks.
    std::string credential;
    // The connection to the relay; none: an ENet connection to address.
    std::unique_ptr<RelayLink> link;
    // Both live at least as long as the runner (they sit on its object, as a rule).
    NetworkSceneManager* sceneManager = nullptr;
    NetworkObjectPool* objectPool = nullptr;
    // The templates Spawn may name, in the same order on every peer.
    std::vector<TemplateAsset> templates;
    // The session's input record; none: no input.
    InputType input;
    int ticksPerSecond = 60;
    int sendsPerSecond = 30;
    // Whether this peer may create the session when there is none of that name.
    bool allowCreate = true;
    // Empty: the application's own version.
    std::string applicationVersion;
#ifdef NDEBUG
    RefusedWrites refusedWrites = RefusedWrites::Restore;
#else
    RefusedWrites refusedWrites = RefusedWrites::Assert;
#endif
    // Seconds to wait for the relay's answer.
    double joinTimeout = 10;
};

struct StartGameResult {
    bool ok = false;
    ShutdownReason reason = ShutdownReason::Ok;
    std::string error;
};

// This peer's part in a session: it joins through the relay, runs the ticks of the shared
// simulation in the frame's simulation stage, sends the state of the objects it holds state
// authority over and shows everyone else's. One runner serves one session: once shut down it
// stays so. It sits on the session object, which it destroys when it shuts down.
class NetworkRunner : public Behaviour {
public:
    ~NetworkRunner() override;

    // Connects, joins (or creates) the session and waits for the session clock. The result says
    // whether it worked; a runner that failed to start is shut down.
    Task<StartGameResult> StartGame(StartGameArgs args);
    void Shutdown(ShutdownReason reason = ShutdownReason::Ok);

    // In the session: joined and not shut down.
    bool IsRunning() const;
    bool IsShutdown() const { return _phase == Phase::ShutDown; }
    const std::string& SessionName() const { return _args.sessionName; }
    // The relay's "host:port" (empty for a session on a link given in-process).
    const std::string& Address() const { return _args.address; }

    // The tick being run, or the last one run.
    net::Tick Tick() const { return _clock.Current(); }
    // The tick length in seconds.
    float DeltaTime() const { return static_cast<float>(_clock.TickLength()); }
    // Tick × tick length: the same moment on every peer.
    double SimulationTime() const { return _clock.SimulationTime(); }
    const TickClock& Clock() const { return _clock; }
    PlayerIndex LocalPlayer() const { return _local; }
    bool IsMasterClient() const { return _local != NoPlayer && _local == _master; }
    PlayerIndex MasterClient() const { return _master; }
    std::vector<PlayerIndex> ActivePlayers() const;
    bool IsPlayerActive(PlayerIndex player) const;
    // The game-server user id the relay took from the player's credential; empty if unknown.
    std::string UserIdOf(PlayerIndex player) const;

    // Spawns an instance of a template of the table: onBeforeSpawned runs before the object's
    // Spawned so that networked values can be set first; the other peers get the object with
    // those values. This peer holds its state authority. None when not in a session or the
    // template is not in the table.
    using BeforeSpawned = std::function<void(NetworkRunner&, NetworkObject&)>;
    NetworkObject* Spawn(const TemplateAsset& asset, const Vec3& position = Vec3(0),
                         const Quat& rotation = Quat(1, 0, 0, 0), PlayerIndex inputAuthority = NoPlayer,
                         const BeforeSpawned& onBeforeSpawned = {});
    // Its state authority despawns an object (the master an ownerless one) on every peer.
    void Despawn(NetworkObject& object);
    // This peer's note of which object is a player's.
    void SetPlayerObject(PlayerIndex player, NetworkObject* object);
    bool TryGetPlayerObject(PlayerIndex player, NetworkObject*& object) const;

    // The master sets the session's scene (a build index); every peer's scene manager follows.
    void SetActiveScene(int buildIndex);
    int CurrentScene() const { return _scene; }
    uint32_t SceneSequence() const { return _sceneSequence; }
    // For the scene manager: a load starts; the loaded scene's networked objects, in scene order
    // (their ids come from that order, so it is the same on every peer); the load is done.
    void InvokeSceneLoadStart();
    void RegisterSceneObjects(std::span<NetworkObject* const> objects);
    void InvokeSceneLoadDone();

    // Callbacks; the components of the runner's own object that are callbacks are added when it
    // starts. A callback object outlives the runner or removes itself.
    void AddCallbacks(NetworkRunnerCallbacks& callbacks);
    void RemoveCallbacks(NetworkRunnerCallbacks& callbacks);

    // The template table: ids from 1, in the order StartGame was given.
    const std::vector<TemplateAsset>& Templates() const { return _args.templates; }
    uint32_t TemplateIdOf(const Template& asset) const;
    TemplateAsset FindTemplate(uint32_t templateId) const;
    NetworkObject* FindObject(ObjectId id) const;

    // Where the frame stands: the session's tick now with its fraction, and the time in ticks
    // remote objects are drawn at.
    double LocalTickTime() const;
    const RenderTimeline& Timeline() const { return _timeline; }

    // For networked objects and behaviours.
    const NetworkInput* InputFor(const NetworkObject& object) const;
    void RequestStateAuthority(NetworkObject& object);
    void ReleaseStateAuthority(NetworkObject& object);
    void ForgetDestroyed(NetworkObject& object);

protected:
    void OnDestroy() override;

private:
    enum class Phase { Idle, Connecting, Joined, Running, ShutDown };
    struct RemoteInput {
        ObjectId id;
        std::vector<uint32_t> words;
        NetworkInput input;
    };
    struct StartAwaiter {
        NetworkRunner* runner;
        bool await_ready() const noexcept { return runner->_startDone; }
        void await_suspend(std::coroutine_handle<> handle) { runner->_startWaiter = ResumeHandle(handle); }
        void await_resume() const noexcept {}
    };

    // Frame stages.
    void NetworkStep();
    void SimulationStep();
    void RemoveHooks();

    // Joining and leaving.
    void SendHello();
    void OnJoined(const JoinReply& reply);
    void FinishStart(StartGameResult result);
    void End(ShutdownReason reason, std::string detail, bool fromDestroy);

    // Messages (NetworkRunnerMessages.cpp).
    void Send(const Message& message);
    void HandleReliable(std::span<const uint8_t> bytes);
    void HandleStatePacket(std::span<const uint8_t> bytes);
    void OnSpawn(const net::Spawn& spawn);
    void OnDespawn(ObjectId id);
    void OnAuthorityChanged(const AuthorityChanged& changed);
    void OnSceneChange(const SceneChange& change);
    void OnPlayerJoined(const PlayerEntry& player);
    void OnPlayerLeft(PlayerIndex player);
    // The session's scene is set and this peer has not loaded it yet.
    bool SceneLoadPending() const;

    // Objects.
    NetworkObject* Acquire(const NetworkObjectInfo& info);
    void Attach(NetworkObject& object, ObjectId id, uint32_t templateId, bool fromTemplate);
    void CallSpawned(NetworkObject& object);
    void ApplyReceived(NetworkObject& object, std::span<const uint32_t> words);
    void StoreAuthoritative(NetworkObject& object);
    void RemoveLocal(NetworkObject& object, bool release);
    net::Spawn SpawnMessageOf(const NetworkObject& object) const;

    // The simulation (NetworkRunnerTicks.cpp).
    void RunTick(net::Tick tick);
    void LoadReceivedStates();
    void CheckRefusedWrites();
    void SendStateIfDue();
    void SendPingsIfDue();
    void RenderFrame();
    int64_t LocalMicros() const;
    std::vector<Ref<NetworkObject>> LiveObjects() const;
    void ForEachRunningBehaviour(const std::vector<Ref<NetworkObject>>& live, const char* name,
                                 const std::function<void(NetworkBehaviour&)>& step);
    std::vector<NetworkRunnerCallbacks*> CallbackList() const { return _callbacks; }

    StartGameArgs _args;
    Phase _phase = Phase::Idle;
    std::unique_ptr<RelayLink> _link;
    InstantiatingPool _defaultPool;
    NetworkObjectPool* _pool = &_defaultPool;
    std::vector<NetworkRunnerCallbacks*> _callbacks;
    int _networkHook = 0;
    int _simulationHook = 0;

    // Starting.
    ResumeHandle _startWaiter;
    StartGameResult _startResult;
    bool _startDone = false;
    bool _helloSent = false;
    double _joinDeadline = 0;
    std::string _endDetail;
    uint64_t _schemaHash = 0;
    std::vector<Layout> _templateLayouts;
    std::vector<std::vector<uint32_t>> _templateDefaults;

    // The session.
    PlayerIndex _local = NoPlayer;
    PlayerIndex _master = NoPlayer;
    std::vector<PlayerEntry> _players;
    TickClock _clock;
    SessionClock _sessionClock;
    int64_t _sessionNow = 0;
    StateChannel _channel;
    RenderTimeline _timeline{60, 2};
    int _ticksPerSend = 2;
    net::Tick _lastSendTick = 0;
    bool _sentAny = false;
    double _nextPing = 0;

    // Objects, in the order they joined the session here.
    std::vector<Ref<NetworkObject>> _order;
    std::map<ObjectId, Ref<NetworkObject>> _objects;
    std::map<PlayerIndex, Ref<NetworkObject>> _playerObjects;
    uint32_t _spawnCounter = 0;
    std::vector<ObjectId> _pendingReleases;

    // Scenes.
    int _scene = -1;
    uint32_t _sceneSequence = 0;
    uint32_t _readySequence = 0;
    // Scene objects registered here that wait for the master's spawn, and spawns that wait for
    // this peer to load the scene.
    std::map<ObjectId, Ref<NetworkObject>> _sceneWaiting;
    std::map<ObjectId, net::Spawn> _sceneSpawns;
    // Objects spawned while this peer loads the session's scene, which join once it is loaded.
    std::vector<net::Spawn> _heldSpawns;

    // Input.
    Layout _inputLayout;
    ObjectId _inputObject;
    NetworkInput _tickInput;
    std::vector<uint32_t> _inputWords;
    std::map<PlayerIndex, RemoteInput> _remoteInputs;
};

// The template id of each player's input record; no template has it.
inline constexpr uint32_t InputTemplateId = 0xFFFFFFFFu;
}  // namespace net
