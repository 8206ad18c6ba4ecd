/*
 * Builds the session that the game tests share: a tally template, two scenes holding copies of it,
 * and a GameManager. JoinGame then adds one peer at a time and runs frames until its start has
 * finished. Tally and LoadRecorder only record what happens to them, and the tests read those
 * records later.
 */
#include "tests/game/session/SessionFixture.hpp"

#include "engine/core/Authoring.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Time.hpp"
#include "engine/input/Input.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/PlayerInput.hpp"
#include "game/match/RunnerCallbacks.hpp"

void RegisterSessionTestComponents(ComponentRegistry& registry) { registry.Add<Tally>("Tally"); }

void Tally::Spawned() {
    ++spawned;
    // The value is copied at this moment because later ticks may change it, and tests need what a
    // spawn began with.
    spawnedValue = State().Value;
}

void Tally::FixedUpdateNetwork() {
    PlayerInput input;
    if (!GetInput(input)) return;
    const net::Tick tick = Runner()->Tick();
    // A repeated call for the tick last recorded is skipped, so it has one entry and counts of
    // entries are counts of ticks.
    if (!ticks.empty() && ticks.back().tick == tick) return;
    ticks.push_back({tick, static_cast<bool>(input.move), Input::GetMouseButton(0)});
}

void LoadRecorder::Note(bool done) {
    const Scene* active = SceneManager::GetActiveScene();
    // -1 stands for no active scene.
    loads.push_back({done, Time::FrameCount(), active ? active->BuildIndex() : -1});
}

GameSessionTest::GameSessionTest() {
    Input::Install();
    tally =
        Assets::Parse("session/Tally",
                      R"({"name": "Tally", "components": [{"type": "NetworkObject"}, {"type": "Tally"}]})");
    // The builders run later, when a scene loads. They copy index, which ends with the loop, but
    // read tally through this, so the fixture must outlive any load.
    for (int index : {1, 2}) {
        SceneManager::RegisterBuilder(index, "Scene" + std::to_string(index), [this, index](Scene& scene) {
            GameObject* root = GameObject::Create("Scene" + std::to_string(index), scene);
            for (int i = 0; i < TalliesPerScene; ++i) Instantiate(*tally, root);
        });
    }
    // The game's scene loading, without the rest of the start-up.
    GameObject::Create("Game")->AddComponent<GameManager>();
}

GameSessionTest::~GameSessionTest() {
    // Runners still open are shut down first and get two frames to finish. The peers go last,
    // because each owns the LoadRecorder its runner was given by reference.
    for (auto& peer : gamePeers)
        if (peer->runner && !peer->runner->IsShutdown()) peer->runner->Shutdown();
    app.RunFrames(2, FrameTime);
    gamePeers.clear();
}

GamePeer& GameSessionTest::JoinGame() {
    auto peer = std::make_unique<GamePeer>();
    const int user = nextUser++;
    GameObject* object = GameObject::Create("RaceSession" + std::to_string(user));
    peer->object = object;
    peer->runner = object->AddComponent<net::NetworkRunner>();
    peer->scenes = object->AddComponent<CustomNetworkSceneManager>();
    peer->pool = object->AddComponent<NetworkObjectPoolDefault>();
    object->AddComponent<RunnerCallbacks>();
    peer->runner->AddCallbacks(*peer->heard);
    net::StartGameArgs args;
    args.sessionName = sessionName;
    args.credential = "user-" + std::to_string(user);
    args.link = relay->Connect();
    args.sceneManager = peer->scenes.Get();
    args.objectPool = peer->pool.Get();
    args.templates = {tally};
    args.input = net::InputTypeOf<PlayerInput>();
    peer->start = peer->runner->StartGame(std::move(args));
    // StartGame returns a task that is started separately. It is kept in the peer, so it lives on
    // while frames run.
    peer->start.Start();
    // The reference is to the heap object, so it stays valid when the unique_ptr moves and when
    // later joins make the vector grow.
    GamePeer& joined = *peer;
    gamePeers.push_back(std::move(peer));
    EXPECT_TRUE(RunUntil([&] { return joined.start.IsDone(); })) << "the start never finished";
    // A failed EXPECT does not end the function, so the result is read only if the task is done.
    if (joined.start.IsDone()) {
        EXPECT_TRUE(joined.start.Result().ok) << joined.start.Result().error;
    }
    return joined;
}

std::vector<Tally*> GameSessionTest::SceneTallies(const GamePeer& peer) {
    std::vector<Tally*> found;
    // Ids are tried from 0 up to the first one missing, so a scene object that is gone hides those
    // after it.
    for (uint32_t i = 0;; ++i) {
        net::NetworkObject* object = peer.runner->FindObject(net::ObjectId::SceneObject(i));
        if (!object) return found;
        found.push_back(object->GetGameObject().GetComponent<Tally>());
    }
}
