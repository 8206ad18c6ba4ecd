/*
 * Drives one peer's part in a session held over a relay link, from the start through spawning,
 * authority and scene loads to the end. StartGame gathers the templates into layouts, default
 * words and a schema hash, sends that hash in the hello and then waits until FinishStart resumes
 * it. An object enters through Attach, which puts it into both _order and _objects, and its state
 * must be stored into its words before a spawn message is built, because the message carries those
 * words. Endings go through End, which moves the phase to ShutDown first, so code it calls that
 * comes back to the runner finds no running session.
 */
#include "engine/net/NetworkRunner.hpp"

#include <algorithm>
#include <cmath>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/net/EnetLink.hpp"
#include "engine/net/MessageCodec.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkObject.hpp"

namespace net {

// The text goes into End's log line and, when End has no detail, into the start result. A value
// outside the enum falls through the switch to "?".
const char* ToString(ShutdownReason reason) {
    switch (reason) {
        case ShutdownReason::Ok:
            return "shut down";
        case ShutdownReason::SessionEnded:
            return "the session ended";
        case ShutdownReason::Denied:
            return "the relay refused the join";
        case ShutdownReason::ConnectionFailed:
            return "no connection to the relay";
        case ShutdownReason::ConnectionLost:
            return "the connection to the relay was lost";
        case ShutdownReason::Malformed:
            return "the relay sent something unreadable";
        case ShutdownReason::AlreadyStarted:
            return "the runner has started once";
    }
    return "?";
}

// Gives null both for an empty asset and for a template without a NetworkObject on its root;
// Acquire turns either into a logged failure.
NetworkObject* InstantiatingPool::AcquireInstance(NetworkRunner& /*runner*/, const NetworkObjectInfo& info) {
    if (!info.asset) return nullptr;
    GameObject* instance = Instantiate(*info.asset);
    auto* object = instance->GetComponent<NetworkObject>();
    if (!object) {
        Log::Error("{} has no NetworkObject on its root", info.asset->Name());
        // The copy already exists by now, so it is destroyed here rather than left in the world
        // without an owner.
        GameObject::Destroy(instance);
        return nullptr;
    }
    return object;
}

void InstantiatingPool::ReleaseInstance(NetworkRunner& /*runner*/, NetworkObject& instance,
                                        bool /*isSceneObject*/) {
    GameObject::Destroy(&instance.GetGameObject());
}

NetworkRunner::~NetworkRunner() = default;

// Joined counts as running too, so objects can be spawned and messages sent from OnJoined on.
bool NetworkRunner::IsRunning() const { return _phase == Phase::Joined || _phase == Phase::Running; }

std::vector<PlayerIndex> NetworkRunner::ActivePlayers() const {
    std::vector<PlayerIndex> players;
    for (const PlayerEntry& entry : _players) players.push_back(entry.Index);
    return players;
}

bool NetworkRunner::IsPlayerActive(PlayerIndex player) const {
    return std::any_of(_players.begin(), _players.end(),
                       [&](const PlayerEntry& e) { return e.Index == player; });
}

// A player who is not in the list gives an empty string.
std::string NetworkRunner::UserIdOf(PlayerIndex player) const {
    for (const PlayerEntry& entry : _players)
        if (entry.Index == player) return entry.UserId;
    return {};
}

Task<StartGameResult> NetworkRunner::StartGame(StartGameArgs args) {
    // The phase never returns to Idle once a start has begun, so after a failed or ended session a
    // new runner is needed.
    if (_phase != Phase::Idle)
        co_return StartGameResult{false, ShutdownReason::AlreadyStarted, "a runner starts once"};
    _args = std::move(args);
    _args.ticksPerSecond = std::clamp(_args.ticksPerSecond, 1, 240);
    // Clamped after the tick rate because that is its upper limit: 100 sends with 60 ticks become
    // 60 sends.
    _args.sendsPerSecond = std::clamp(_args.sendsPerSecond, 1, _args.ticksPerSecond);
    if (_args.applicationVersion.empty()) _args.applicationVersion = Platform::Version();
    if (_args.objectPool) _pool = _args.objectPool;
    _phase = Phase::Connecting;
    _link = std::move(_args.link);
    for (const auto& component : GetGameObject().Components())
        if (auto* callbacks = dynamic_cast<NetworkRunnerCallbacks*>(component.get()))
            AddCallbacks(*callbacks);

    // What the hello vouches for: every template's networked state, then the input record.
    std::vector<uint64_t> hashes;
    // The table's order matters: entry i has template id i + 1, and _templateLayouts and
    // _templateDefaults are indexed the same way. Each pass must therefore add one entry to both
    // or end the start.
    for (const TemplateAsset& asset : _args.templates) {
        // Read from the template without placing it, gathered as a spawned instance will be.
        std::unique_ptr<GameObject> tree;
        try {
            tree = asset ? BuildDetached(*asset) : nullptr;
        } catch (const AssetError& error) {
            // A template that cannot be built fails the start like any other reason, so the
            // game hears of it instead of waiting for a start that never finishes.
            End(ShutdownReason::ConnectionFailed, error.what(), false);
            co_return _startResult;
        }
        NetworkObject* object = tree ? tree->GetComponent<NetworkObject>() : nullptr;
        if (!object) {
            std::string name = asset ? asset->Name() : std::string("(none)");
            End(ShutdownReason::ConnectionFailed, name + " is not a networked template", false);
            co_return _startResult;
        }
        // The gathering comes first because the behaviours, the layout and the words are all read
        // from the object below.
        object->Gather();
        std::vector<uint64_t> schemas;
        // A behaviour without networked state adds a 0 instead of being left out, so it still
        // takes its place in the list that is combined.
        for (NetworkBehaviour* behaviour : object->_behaviours)
            schemas.push_back(behaviour->StateSchema() ? behaviour->StateSchema()->Hash() : 0);
        hashes.push_back(Schema::Combine(schemas));
        _templateLayouts.push_back(object->_layout);
        // Spawn loads these words into an instance before onBeforeSpawned, which wipes what an
        // earlier use left in its state.
        _templateDefaults.push_back(object->_words);
    }
    if (_args.input) {
        hashes.push_back(_args.input.schema->Hash());
        _inputLayout = _args.input.schema->GetLayout();
        _tickInput = NetworkInput(_args.input);
        // One zero for each word of the input record; OnJoined sends them as the first content of
        // the input object.
        _inputWords.assign(_inputLayout.WordCount(), 0);
    }
    _schemaHash = Schema::Combine(hashes);

    // Without a link of its own the runner reaches the relay over ENet; a link that cannot
    // connect says so at its first poll.
    if (!_link) _link = EnetLink::Connect(_args.address);
    Application& app = Application::Current();
    // Both hooks capture this, so their handles are kept and End takes them out through
    // RemoveHooks before the runner goes.
    _networkHook = app.AddHook(FrameStage::Network, [this] { NetworkStep(); });
    _simulationHook = app.AddHook(FrameStage::Simulation, [this] { SimulationStep(); });
    // Unscaled time keeps the join timeout running at its normal pace when the game is paused or
    // slowed.
    _joinDeadline = Time::UnscaledTime() + _args.joinTimeout;
    if (_args.sceneManager) _args.sceneManager->Initialize(*this);
    // A link passed in may be connected already. _helloSent makes any further call of SendHello do
    // nothing, so sending early cannot lead to a second hello.
    if (_link->GetState() == RelayLink::State::Connected) SendHello();
    // FinishStart resumes the wait here, after it has written _startResult.
    co_await StartAwaiter{this};
    co_return _startResult;
}

void NetworkRunner::SendHello() {
    if (_helloSent) return;
    _helloSent = true;
    Hello hello;
    // A longer version is cut to the bytes the field can hold, so versions that differ only after
    // that point look the same in the hello.
    hello.ApplicationVersion =
        _args.applicationVersion.substr(0, decltype(Hello::ApplicationVersion)::MaxBytes);
    hello.SchemaHash = _schemaHash;
    hello.SessionName = _args.sessionName;
    hello.Credential = _args.credential;
    hello.AllowCreate = _args.allowCreate;
    hello.TicksPerSecond = static_cast<uint16_t>(_args.ticksPerSecond);
    Send(hello);
}

// Takes over the session as the relay describes it. The tick rate is the reply's, not the one
// asked for in the arguments, so the clock, send interval and render timeline are all built from
// the reply.
void NetworkRunner::OnJoined(const JoinReply& reply) {
    _phase = Phase::Joined;
    _local = reply.Player;
    _master = reply.Master;
    _players = reply.Players;
    _scene = reply.Scene;
    _sceneSequence = reply.SceneSequence;
    _clock = TickClock(reply.TicksPerSecond, static_cast<int64_t>(reply.SimulationEpoch));
    // Whole ticks between two sends, rounded down: 60 ticks and 20 sends give 3, while 60 and 25
    // give 2, which is 30 sends a second. The inner minimum matters when the session ticks slower
    // than this peer wants to send: 30 ticks and 60 wanted sends give 1 instead of 0.
    _ticksPerSend =
        std::max(1, reply.TicksPerSecond / std::min<int>(_args.sendsPerSecond, reply.TicksPerSecond));
    _timeline = RenderTimeline(reply.TicksPerSecond, _ticksPerSend);
    // A burst of pings, so the clock is good from the start.
    for (int i = 0; i < 5; ++i) Send(Ping{static_cast<uint64_t>(LocalMicros())});
    _nextPing = Time::UnscaledTime() + 0.25;
    if (_args.input) {
        // The player's input travels as an object of its own, for which no local instance is made
        // here. It takes the highest counter, which Spawn never hands out, so its id cannot
        // collide with a spawned object's.
        _inputObject = ObjectId::Spawned(_local, ObjectId::MaxCounter);
        net::Spawn spawn;
        spawn.Object = _inputObject;
        spawn.Template = InputTemplateId;
        spawn.Flags = ObjectFlags::DestroyWhenOwnerLeaves;
        spawn.Fields = {_inputLayout, _inputWords};
        Send(spawn);
    }
}

// Only the first result counts. End calls this for every session that ends outside a teardown, and
// after a successful start that call has no effect.
void NetworkRunner::FinishStart(StartGameResult result) {
    if (_startDone) return;
    _startDone = true;
    _startResult = std::move(result);
    _startWaiter.Resume();
}

void NetworkRunner::Shutdown(ShutdownReason reason) { End(reason, {}, false); }

// The order here matters: the phase, the farewell to the relay, the hooks, the runner's tables,
// then the objects, the scene manager, the callbacks and the waiting start. With fromDestroy the
// objects are only detached, and no game code is called from here.
void NetworkRunner::End(ShutdownReason reason, std::string detail, bool fromDestroy) {
    // A second call does nothing, which also covers the one from OnDestroy after the runner's
    // object is destroyed at the end of this method.
    if (_phase == Phase::ShutDown) return;
    // Read before the phase changes, since IsRunning is false from the next line on.
    bool inSession = IsRunning();
    _phase = Phase::ShutDown;
    if (!detail.empty()) Log::Info("session {}: {}: {}", _args.sessionName, ToString(reason), detail);
    if (_link) {
        if (inSession && _link->GetState() == RelayLink::State::Connected) {
            std::vector<uint8_t> bytes = Encode(Leave{EndReason::Left});
            _link->Send(Channel::Reliable, bytes);
        }
        _link->Close();
    }
    RemoveHooks();
    // The list is moved out and the tables emptied before any Despawned runs, so a call back into
    // the runner cannot change the list being walked.
    std::vector<Ref<NetworkObject>> live = std::move(_order);
    _order.clear();
    _objects.clear();
    // These objects were given an id and a runner but never attached, so they are detached without
    // Despawned and without going back to the pool.
    for (auto& [id, waiting] : _sceneWaiting)
        if (NetworkObject* object = waiting.Get()) object->Detach();
    _sceneWaiting.clear();
    _sceneSpawns.clear();
    _heldSpawns.clear();
    _playerObjects.clear();
    if (fromDestroy) {
        // The world is tearing down: the scene manager, the pool and the callbacks may be gone
        // already, and nobody waits for the start any more.
        for (auto& ref : live)
            if (NetworkObject* object = ref.Get()) object->Detach();
        _startWaiter = ResumeHandle();
        _startDone = true;
        return;
    }
    for (auto& ref : live) {
        NetworkObject* object = ref.Get();
        if (!object) continue;
        // The test against NoPlayer keeps an ownerless object from counting as ours should _local
        // be NoPlayer as well.
        bool hasState = object->_stateAuthority != NoPlayer && object->_stateAuthority == _local;
        // Behaviours leave in the reverse of the order in which CallSpawned ran them. An exception
        // is logged for each, so the remaining ones and the later objects still get their turn.
        for (auto it = object->_behaviours.rbegin(); it != object->_behaviours.rend(); ++it) {
            try {
                (*it)->Despawned(*this, hasState);
            } catch (const std::exception& e) {
                Log::Exception("Despawned of {}: {}", object->GetGameObject().Name(), e.what());
            }
        }
        // Read while the object is still attached, because the pool is told only after Detach.
        bool sceneObject = object->IsSceneObject();
        object->Detach();
        _pool->ReleaseInstance(*this, *object, sceneObject);
    }
    if (_args.sceneManager) _args.sceneManager->Shutdown(*this);
    for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnShutdown(*this, reason);
    // A start still waiting gets its failure here, with the reason's own text when there is no
    // detail.
    FinishStart({false, reason, detail.empty() ? ToString(reason) : detail});
    if (!IsDestroying()) GameObject::Destroy(&GetGameObject());
}

void NetworkRunner::OnDestroy() { End(ShutdownReason::Ok, {}, true); }

void NetworkRunner::RemoveHooks() {
    // During teardown the application can be gone before the runner. Otherwise a handle of 0 means
    // no hook was added, as when the start failed on a template.
    if (!Application::Exists()) return;
    if (_networkHook) Application::Current().RemoveHook(_networkHook);
    if (_simulationHook) Application::Current().RemoveHook(_simulationHook);
    _networkHook = _simulationHook = 0;
}

// Adding the same callbacks twice has no effect, so StartGame can pick up those on its own object
// even if the game added them before. Only the address is kept: callbacks that die before the
// runner must be removed first.
void NetworkRunner::AddCallbacks(NetworkRunnerCallbacks& callbacks) {
    if (std::find(_callbacks.begin(), _callbacks.end(), &callbacks) == _callbacks.end())
        _callbacks.push_back(&callbacks);
}

void NetworkRunner::RemoveCallbacks(NetworkRunnerCallbacks& callbacks) { std::erase(_callbacks, &callbacks); }

// Ids count from 1 and 0 means not in the table, so the third template has id 3 and
// FindTemplate(3) reads index 2. A template also matches by name, and the first match wins, so
// names in the table need to be unique.
uint32_t NetworkRunner::TemplateIdOf(const Template& asset) const {
    for (size_t i = 0; i < _args.templates.size(); ++i)
        if (_args.templates[i].get() == &asset ||
            (_args.templates[i] && _args.templates[i]->Name() == asset.Name()))
            return static_cast<uint32_t>(i + 1);
    return 0;
}

TemplateAsset NetworkRunner::FindTemplate(uint32_t templateId) const {
    if (templateId == 0 || templateId > _args.templates.size()) return nullptr;
    return _args.templates[templateId - 1];
}

// Null for an unknown id and also when the object behind the reference no longer exists.
NetworkObject* NetworkRunner::FindObject(ObjectId id) const {
    auto found = _objects.find(id);
    return found == _objects.end() ? nullptr : found->second.Get();
}

// ---- Objects ----

NetworkObject* NetworkRunner::Acquire(const NetworkObjectInfo& info) {
    NetworkObject* object = _pool->AcquireInstance(*this, info);
    if (!object) {
        Log::Error("session {}: no instance of template {}", _args.sessionName, info.templateId);
        return nullptr;
    }
    object->GetGameObject().SetActive(true);
    return object;
}

// Brings an instance into the session's tables and clears what an earlier use left behind. It does
// not set the authorities or the epoch; the caller does that afterwards, before CallSpawned.
void NetworkRunner::Attach(NetworkObject& object, ObjectId id, uint32_t templateId, bool fromTemplate) {
    object.Gather();
    object._runner = this;
    object._id = id;
    object._templateId = templateId;
    object._fromTemplate = fromTemplate;
    object._spawned = true;
    object._releasing = false;
    object._received.Clear();
    object._receivedPending = false;
    // Both tick states start out equal, so there is a pair to draw between before the first tick
    // has run.
    object._previousTick = object._words;
    object._currentTick = object._words;
    object._renderFrom.clear();
    object._renderTo.clear();
    _order.push_back(&object);
    _objects[id] = &object;
}

void NetworkRunner::CallSpawned(NetworkObject& object) {
    Ref<NetworkObject> ref(&object);
    // Walks a copy, because a Spawned may despawn the object or otherwise change its list of
    // behaviours.
    for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object._behaviours)) {
        // The reference is tested first, since the object's own flag may be read only while the
        // object exists. If an earlier Spawned ended the object, the remaining behaviours are not
        // called.
        if (!ref || !object._spawned) return;
        try {
            behaviour->Spawned();
        } catch (const std::exception& e) {
            Log::Exception("Spawned of {}: {}", object.GetGameObject().Name(), e.what());
        }
    }
}

// Every CaptureState runs before the words are written, so what a behaviour captures is part of
// the same stored state.
void NetworkRunner::StoreAuthoritative(NetworkObject& object) {
    for (NetworkBehaviour* behaviour : object._behaviours) behaviour->CaptureState();
    object.StoreWords(object._words);
}

// Words of another length than the layout are dropped whole: the old state stays and no ApplyState
// is called. Otherwise all behaviours are loaded before the first ApplyState, so each can already
// read its siblings' new state.
void NetworkRunner::ApplyReceived(NetworkObject& object, std::span<const uint32_t> words) {
    if (words.size() != object._layout.WordCount()) return;
    object._words.assign(words.begin(), words.end());
    object.LoadWords(object._words);
    for (NetworkBehaviour* behaviour : object._behaviours) behaviour->ApplyState();
}

// The fields are taken from _words, so call StoreAuthoritative first or the message carries an
// older state.
net::Spawn NetworkRunner::SpawnMessageOf(const NetworkObject& object) const {
    net::Spawn spawn;
    spawn.Object = object._id;
    spawn.Template = object._templateId;
    spawn.Flags = object.Flags();
    spawn.InputAuthority = object._inputAuthority;
    spawn.SceneSequence = object._id.IsSceneObject() ? _sceneSequence : 0;
    spawn.Fields = {object._layout, object._words};
    return spawn;
}

// Returns null on failure, and by then nothing has been sent. On success the order is: attach,
// take authority, load the defaults, let the caller adjust, store, send, and only then Spawned.
NetworkObject* NetworkRunner::Spawn(const TemplateAsset& asset, const Vec3& position, const Quat& rotation,
                                    PlayerIndex inputAuthority, const BeforeSpawned& onBeforeSpawned) {
    if (!IsRunning()) {
        Log::Error("Spawn: the runner is not in a session");
        return nullptr;
    }
    uint32_t templateId = asset ? TemplateIdOf(*asset) : 0;
    if (templateId == 0) {
        Log::Error("Spawn: {} is not in the session's template table", asset ? asset->Name() : "(none)");
        return nullptr;
    }
    // Keeps the highest counter free for the input object. If MaxCounter were 100, the last spawn
    // would get 99 and the next call would be refused.
    if (_spawnCounter + 1 >= ObjectId::MaxCounter) {
        Log::Error("Spawn: this peer has spawned as many objects as a session allows");
        return nullptr;
    }
    // The counter moves on before the pool is asked, so a failed spawn uses up its id and no later
    // object gets it.
    ObjectId id = ObjectId::Spawned(_local, ++_spawnCounter);
    NetworkObject* object = Acquire({id, templateId, asset});
    if (!object) return nullptr;
    object->GetTransform().SetPosition(position);
    object->GetTransform().SetRotation(rotation);
    Attach(*object, id, templateId, true);
    if (object->_layout != _templateLayouts[templateId - 1]) {
        Log::Error("Spawn: the instance of {} has other networked fields than its template", asset->Name());
        RemoveLocal(*object, true);
        return nullptr;
    }
    object->_stateAuthority = _local;
    object->_epoch = 1;
    // A player who is not in the session is replaced by NoPlayer, and the object then reads no
    // input.
    object->_inputAuthority = IsPlayerActive(inputAuthority) ? inputAuthority : NoPlayer;
    // A pooled instance starts from the template's values, like a fresh one.
    object->LoadWords(_templateDefaults[templateId - 1]);
    if (onBeforeSpawned) onBeforeSpawned(*this, *object);
    StoreAuthoritative(*object);
    // Attach filled these before the defaults and the caller's changes were in place. Without the
    // reset, the first frames would be drawn from those older values.
    object->_previousTick = object->_currentTick = object->_words;
    // The others get it with the values set so far; what its Spawned writes follows in the
    // state packets.
    Send(SpawnMessageOf(*object));
    CallSpawned(*object);
    return object;
}

// Open to the state authority and, for an ownerless object, to the master client; an object of
// another runner or one already despawned is ignored.
void NetworkRunner::Despawn(NetworkObject& object) {
    if (!object.IsValid() || object.Runner() != this) return;
    bool ownerless = object._stateAuthority == NoPlayer;
    if (!object.HasStateAuthority() && !(ownerless && IsMasterClient())) {
        Log::Warning("Despawn: {} is not this peer's to despawn", object.GetGameObject().Name());
        return;
    }
    // The despawn goes first, so no state packet after it names the object.
    Send(net::Despawn{object._id});
    RemoveLocal(object, true);
}

// Takes an object out of the session on this peer only and sends nothing itself. With release
// false the instance is detached but not handed to the pool.
void NetworkRunner::RemoveLocal(NetworkObject& object, bool release) {
    // An object whose authority is being released no longer counts as having state here, even
    // though _stateAuthority may still name this peer.
    bool hasState =
        object._stateAuthority != NoPlayer && object._stateAuthority == _local && !object._releasing;
    Ref<NetworkObject> ref(&object);
    for (auto it = object._behaviours.rbegin(); it != object._behaviours.rend(); ++it) {
        try {
            (*it)->Despawned(*this, hasState);
        } catch (const std::exception& e) {
            Log::Exception("Despawned of {}: {}", object.GetGameObject().Name(), e.what());
        }
    }
    // A Despawned may have destroyed the object, and after that nothing of it may be touched.
    if (!ref) return;
    ObjectId id = object._id;
    _channel.Forget(id);
    _objects.erase(id);
    // Also drops references whose object is gone.
    std::erase_if(_order, [&](const Ref<NetworkObject>& r) { return r.Get() == &object || !r; });
    std::erase(_pendingReleases, id);
    for (auto it = _playerObjects.begin(); it != _playerObjects.end();)
        it = it->second.Get() == &object ? _playerObjects.erase(it) : std::next(it);
    bool sceneObject = object.IsSceneObject();
    object.Detach();
    if (release) _pool->ReleaseInstance(*this, object, sceneObject);
}

// For an object that is being destroyed outside Despawn: it leaves the tables without Despawned
// calls and without going to the pool. Only a template's object under this peer's authority is
// announced to the others; a scene object is not.
void NetworkRunner::ForgetDestroyed(NetworkObject& object) {
    ObjectId id = object._id;
    // An object of ours that goes with its scene, say, leaves every other peer too.
    if (IsRunning() && object._fromTemplate && object._stateAuthority == _local) Send(net::Despawn{id});
    _channel.Forget(id);
    _objects.erase(id);
    std::erase_if(_order, [&](const Ref<NetworkObject>& r) { return r.Get() == &object || !r; });
    std::erase(_pendingReleases, id);
    _sceneWaiting.erase(id);
    object.Detach();
}

// Kept on this peer only, since nothing is sent; null removes the entry.
void NetworkRunner::SetPlayerObject(PlayerIndex player, NetworkObject* object) {
    if (object)
        _playerObjects[player] = object;
    else
        _playerObjects.erase(player);
}

// The out parameter is written in either case and is null when the result is false, including when
// the entry's object has since been destroyed.
bool NetworkRunner::TryGetPlayerObject(PlayerIndex player, NetworkObject*& object) const {
    auto found = _playerObjects.find(player);
    object = found == _playerObjects.end() ? nullptr : found->second.Get();
    return object != nullptr;
}

// ---- Authority ----

void NetworkRunner::RequestStateAuthority(NetworkObject& object) {
    if (!IsRunning() || object.HasStateAuthority()) return;
    Send(AuthorityRequest{object._id});
}

void NetworkRunner::ReleaseStateAuthority(NetworkObject& object) {
    if (!IsRunning() || !object.HasStateAuthority()) return;
    // It stops writing now; its last state goes out with the next state packet, the release
    // right after it.
    StoreAuthoritative(object);
    object._releasing = true;
    // RemoveLocal and ForgetDestroyed take the id out again, so no release stays queued for an
    // object that has gone.
    _pendingReleases.push_back(object._id);
}

// ---- Scenes ----

void NetworkRunner::SetActiveScene(int buildIndex) {
    if (!IsRunning()) return;
    if (!IsMasterClient()) {
        Log::Warning("SetActiveScene: only the master client sets the session's scene");
        return;
    }
    // Only the request goes out; _scene and _sceneSequence stay as they are here.
    Send(SceneChange{buildIndex, 0});
}

void NetworkRunner::InvokeSceneLoadStart() {
    for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnSceneLoadStart(*this);
}

// An object's id is its place in the span, so every peer must pass the scene's objects in the same
// order. A null entry still uses its number: with {A, null, C}, A gets 0 and C gets 2.
void NetworkRunner::RegisterSceneObjects(std::span<NetworkObject* const> objects) {
    if (!IsRunning()) return;
    if (_args.sceneManager && !_args.sceneManager->IsReady(*this)) {
        Log::Warning("RegisterSceneObjects: the scene loaded is not the session's any more");
        return;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        NetworkObject* object = objects[i];
        ObjectId id = ObjectId::SceneObject(static_cast<uint32_t>(i));
        // Objects already attached or waiting are skipped, so registering the same scene again
        // does not spawn them twice.
        if (!object || _objects.count(id) || _sceneWaiting.count(id)) continue;
        auto spawn = _sceneSpawns.find(id);
        if (spawn != _sceneSpawns.end()) {
            // The master registered it already: it comes with its authority and latest state.
            net::Spawn message = std::move(spawn->second);
            _sceneSpawns.erase(spawn);
            object->GetGameObject().SetActive(true);
            Attach(*object, id, 0, false);
            object->_stateAuthority = message.StateAuthority;
            object->_epoch = message.Epoch;
            object->_inputAuthority = message.InputAuthority;
            // The received state is loaded before Spawned, so behaviours start from the session's
            // values rather than the scene's.
            ApplyReceived(*object, message.Fields.words);
            CallSpawned(*object);
        } else if (IsMasterClient()) {
            // The master holds the scene's objects first.
            object->GetGameObject().SetActive(true);
            Attach(*object, id, 0, false);
            object->_stateAuthority = _local;
            object->_epoch = 1;
            StoreAuthoritative(*object);
            object->_previousTick = object->_currentTick = object->_words;
            Send(SpawnMessageOf(*object));
            CallSpawned(*object);
        } else {
            // No spawn has arrived and this peer is not the master, so the object gets only its id
            // and runner and waits. It is not in _objects yet and its Spawned is not called.
            object->_id = id;
            object->_runner = this;
            _sceneWaiting[id] = object;
        }
    }
}

void NetworkRunner::InvokeSceneLoadDone() {
    // Readiness is reported once per scene change: with sequence 3 and ready 2 it sends 3, and a
    // second call sends nothing but still runs the callbacks. Sequence 0 is never reported.
    if (IsRunning() && _sceneSequence != 0 && _readySequence != _sceneSequence) {
        _readySequence = _sceneSequence;
        Send(SceneReady{_sceneSequence});
    }
    for (NetworkRunnerCallbacks* callbacks : CallbackList()) callbacks->OnSceneLoadDone(*this);
    // The objects spawned during the load join now, in the order they came.
    if (!SceneLoadPending()) {
        // Asked again after the callbacks, SceneLoadPending holds the spawns back if another
        // change has come in meanwhile. The list is moved out so that OnSpawn cannot alter it
        // during the loop.
        std::vector<net::Spawn> held = std::move(_heldSpawns);
        _heldSpawns.clear();
        for (const net::Spawn& spawn : held) OnSpawn(spawn);
    }
}

// Without a scene manager nothing is ever pending.
bool NetworkRunner::SceneLoadPending() const {
    return IsRunning() && _args.sceneManager && _sceneSequence != 0 && _readySequence != _sceneSequence;
}

// ---- Input ----

const NetworkInput* NetworkRunner::InputFor(const NetworkObject& object) const {
    // Null makes GetInput return false. It stands for no authority here, no input player, or no
    // input set for that player.
    if (!object.HasStateAuthority() || object._inputAuthority == NoPlayer) return nullptr;
    // The local player's input is read straight from this tick's record, and other players' from
    // the last one kept for them. The pointer leads into the runner's own storage, so it is for
    // use now and not for keeping.
    if (object._inputAuthority == _local) return _tickInput.IsSet() ? &_tickInput : nullptr;
    auto found = _remoteInputs.find(object._inputAuthority);
    return found != _remoteInputs.end() && found->second.input.IsSet() ? &found->second.input : nullptr;
}

}  // namespace net
