/*
 * Runs several network peers in one test process and steps them frame by frame. StartJoining
 * builds a session object per peer, hands its scene manager and pool to StartGame, and leaves the
 * start pending; Join then runs frames until it is done. From there the runner calls back into
 * this code: TestScenes builds the scene the session asks for, ReusingPool supplies and takes back
 * instances, and Mover advances its replicated state on its authority. The fixture's destructor
 * takes it apart in the reverse direction, runners first and relay last.
 */
#include "RunnerTestSupport.hpp"

#include <thread>

#include "engine/core/Authoring.hpp"
#include "engine/core/Template.hpp"

void RegisterRunnerTestComponents(ComponentRegistry& registry) {
    registry.Add<Mover>("Mover");
    registry.Add<Race>("Race");
    registry.Add<Recorder>("Recorder");
}

// Static, so it outlives a single test: a test has to clear it before relying on its contents.
std::vector<std::string> Recorder::calls;

void Mover::Spawned() {
    ++spawnedCount;
    spawnedTag = State().Tag.Str();
    spawnedSteps = State().Steps;
    spawnedWithAuthority = HasStateAuthority();
}

void Mover::Despawned(net::NetworkRunner&, bool hasState) {
    ++despawnedCount;
    despawnedWithState = hasState;
}

// The source of the go signal is chosen in rising priority: Moving, then the race's timer when
// raceId is set, then input when followInput is set. Only the state authority gets past the first
// line, so other copies never write the state themselves.
void Mover::FixedUpdateNetwork() {
    if (!HasStateAuthority()) return;
    bool move = State().Moving;
    if (raceId.IsValid()) {
        net::NetworkObject* raceObject = Runner()->FindObject(raceId);
        Race* race = raceObject ? raceObject->GetGameObject().GetComponent<Race>() : nullptr;
        // A race object this peer can't find counts as not started, whatever Moving says.
        move = race && race->State().Start.Expired(Runner()->Clock());
    }
    if (followInput) {
        TestInput input;
        move = GetInput(input) && input.Move;
    }
    if (!move || State().Progress >= 100.0f) return;
    // Speed times the tick's length: at 60 ticks a second a step is 0.5, so progress needs 200
    // steps to reach 100.
    float step = Speed * Runner()->DeltaTime();
    State().Progress = State().Progress + step;
    State().Steps = State().Steps + 1;
    GetTransform().Translate(Vec3(0, 0, step));
    if (State().Progress >= 100.0f && State().FinishMs == 0)
        State().FinishMs = static_cast<int64_t>(Runner()->SimulationTime() * 1000);
}

void TestCallbacks::OnInput(net::NetworkRunner&, net::NetworkInput& input) {
    // Counted before the branch, so inputs made by fillInput count too.
    ++inputs;
    if (fillInput) return fillInput(input);
    TestInput record;
    record.Move = holding;
    input.Set(record);
}

void TestScenes::LateUpdate() {
    if (!_runner || !_runner->IsRunning()) return;
    int wanted = _runner->CurrentScene();
    if (wanted < 0 || wanted == current) return;
    // The counter rises once a frame while a change is pending: with loadFrames at 2, two frames
    // return here and the third loads. At 0 the load happens in the frame that notices the change.
    if (_loading++ < loadFrames) return;
    _loading = 0;
    if (root) GameObject::Destroy(root);
    current = wanted;
    _runner->InvokeSceneLoadStart();
    root = GameObject::Create("Scene" + std::to_string(wanted) + "-" + GetGameObject().Name());
    // These raw pointers are to pieces of the root just destroyed, so they must go before the new
    // ones are listed.
    registered.clear();
    for (int i = 0; i < objectsPerScene; ++i) {
        GameObject* object = Instantiate(*objectTemplate, root);
        object->SetName("Piece" + std::to_string(i));
        object->SetActive(false);
        registered.push_back(object->GetComponent<net::NetworkObject>());
    }
    _runner->RegisterSceneObjects(registered);
    _runner->InvokeSceneLoadDone();
}

net::NetworkObject* ReusingPool::AcquireInstance(net::NetworkRunner&, const net::NetworkObjectInfo& info) {
    auto& free = _free[info.templateId];
    // Takes the most recently released instance first. One destroyed while it lay in the pool
    // leaves an empty Ref, which is dropped and not counted as reused.
    while (!free.empty()) {
        Ref<net::NetworkObject> instance = free.back();
        free.pop_back();
        if (!instance) continue;
        ++reused;
        instance->GetGameObject().SetActive(true);
        // Only activity and position are reset. Fields of the instance's components keep their
        // values, so a reused Mover's counters go on from its earlier life.
        instance->GetTransform().SetPosition(Vec3(0));
        return instance.Get();
    }
    ++made;
    return Instantiate(*info.asset)->GetComponent<net::NetworkObject>();
}

void ReusingPool::ReleaseInstance(net::NetworkRunner&, net::NetworkObject& instance, bool isSceneObject) {
    ++released;
    // A scene's pieces are never kept for reuse; TestScenes builds new ones for each load.
    if (isSceneObject) {
        GameObject::Destroy(&instance.GetGameObject());
        return;
    }
    instance.GetGameObject().SetActive(false);
    _free[instance.TemplateId()].push_back(&instance);
}

namespace {
// The flags are pasted into the JSON right after the NetworkObject's type, so they must begin with
// a comma or be empty.
TemplateAsset MoverTemplate(const char* name, const char* flags) {
    std::string json = std::string(R"({"name": ")") + name + R"(", "components": [
        {"type": "NetworkObject")" +
                       flags + R"(},
        {"type": "NetworkTransform", "interpolationTarget": "Visual"},
        {"type": "Mover"}],
        "children": [{"name": "Visual"}]})";
    return Assets::Parse(std::string("net/") + name, json);
}
}  // namespace

TestTemplates TestTemplates::Load() {
    TestTemplates t;
    t.mover = MoverTemplate("Mover", "");
    t.shared = MoverTemplate("Shared", R"(, "allowStateAuthorityOverride": true)");
    t.leaver = MoverTemplate("Leaver", R"(, "destroyWhenStateAuthorityLeaves": true)");
    t.masterOwned = MoverTemplate("MasterOwned", R"(, "isMasterClientObject": true)");
    t.recorder = Assets::Parse(
        "net/Recorder",
        R"({"name": "Recorder", "components": [{"type": "NetworkObject"}, {"type": "Recorder"}]})");
    t.race = Assets::Parse(
        "net/Race", R"({"name": "Race", "components": [{"type": "NetworkObject"}, {"type": "Race"}]})");
    return t;
}

SessionTest::SessionTest() : SessionTest(nullptr) {}

SessionTest::SessionTest(const Clock* clock)
    : realClock(clock), app(PlatformServices{}, ApplicationOptions{clock}) {
    // Scene 0 needs its builder registered before it can be loaded; the builder adds nothing, so
    // tests start in an empty scene.
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    SceneManager::LoadScene(0);
    relay = std::make_unique<LocalRelay>();
    templates = TestTemplates::Load();
}

SessionTest::~SessionTest() {
    // Runners shut down while their callbacks, pools and relay still exist, as they were given
    // plain pointers and references to these. Two frames then let the shutdown play out before the
    // peers and, last, the relay are freed. The runner is tested first because its Ref empties
    // when the session object has gone.
    for (auto& peer : peers)
        if (peer->runner && !peer->runner->IsShutdown()) peer->runner->Shutdown();
    app.RunFrames(2, FrameTime);
    peers.clear();
    relay.reset();
    SceneManager::ClearRegistry();
}

TestPeer& SessionTest::StartJoining(JoinOptions options) {
    auto peer = std::make_unique<TestPeer>();
    int user = nextUser++;
    GameObject* object = GameObject::Create("Peer" + std::to_string(user));
    peer->object = object;
    peer->runner = object->AddComponent<net::NetworkRunner>();
    peer->scenes = object->AddComponent<TestScenes>();
    peer->scenes->objectTemplate = templates.mover;
    peer->runner->AddCallbacks(*peer->callbacks);
    peer->pool = std::make_unique<ReusingPool>();
    net::StartGameArgs args;
    args.sessionName = sessionName;
    std::string userId = "user-" + std::to_string(user);
    args.credential = credentialFor ? credentialFor(userId) : userId;
    if (relayAddress.empty())
        args.link = relay->Connect(options.impairment);
    else
        args.address = relayAddress;
    args.sceneManager = peer->scenes.Get();
    args.objectPool = peer->pool.get();
    args.templates = options.templates.empty() ? templates.Table() : options.templates;
    if (options.input)
        args.input = options.input;
    else if (options.withInput)
        args.input = net::InputTypeOf<TestInput>();
    args.allowCreate = options.allowCreate;
    args.refusedWrites = options.refusedWrites;
    peer->start = peer->runner->StartGame(std::move(args));
    peer->start.Start();
    peers.push_back(std::move(peer));
    // The vector holds pointers, so this reference stays valid when later joins make it grow.
    return *peers.back();
}

void SessionTest::Run(double seconds) {
    if (!realClock) return app.RunFor(seconds, FrameTime);
    // A condition that is never true makes this spin frames for the whole time.
    RunUntil([] { return false; }, seconds);
}

bool SessionTest::RunUntil(const std::function<bool()>& condition, double seconds) {
    if (!realClock) return app.RunUntil(condition, seconds, FrameTime);
    const double until = realClock->Now() + seconds;
    while (realClock->Now() < until) {
        if (condition()) return true;
        app.RunFrame();
        std::this_thread::yield();
    }
    // Asked once more after the deadline, so a condition met by the last frame still counts.
    return condition();
}

TestPeer& SessionTest::Join(JoinOptions options) {
    TestPeer& peer = StartJoining(std::move(options));
    // A start that times out fails the test but doesn't stop it: the caller still gets the peer.
    EXPECT_TRUE(RunUntil([&] { return peer.start.IsDone(); })) << "the start never finished";
    return peer;
}

TestPeer& SessionTest::Join() { return Join(JoinOptions{}); }

TestPeer& SessionTest::Join(LocalRelay::Impairment line) {
    JoinOptions options;
    options.impairment = line;
    return Join(std::move(options));
}

Mover* SessionTest::MoverOf(const TestPeer& peer, net::ObjectId id) {
    net::NetworkObject* object = View(peer, id);
    return object ? object->GetGameObject().GetComponent<Mover>() : nullptr;
}
