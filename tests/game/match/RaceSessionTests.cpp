#include <algorithm>
#include <boost/json.hpp>
#include <optional>

#include "engine/core/Template.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/net/NetworkSceneManager.hpp"
#include "game/match/CustomNetworkSceneManager.hpp"
#include "game/match/NetworkObjectPoolDefault.hpp"
#include "game/match/NetworkPrefabs.hpp"
#include "game/match/PlayerInput.hpp"
#include "game/match/RunnerCallbacks.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/RunnerBehaviour.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
using State = MatchController::MatchState;

// Serves as a predicate for RunUntil: with no active scene it answers false, so the polling goes
// on instead of reading through a null pointer.
bool RaceSceneActive() {
    const Scene* active = SceneManager::GetActiveScene();
    return active && active->BuildIndex() == MatchController::RaceScene;
}
}  // namespace

TEST_F(MatchTest, PlayFromTheMainMenuStartsTheRaceSessionAndLoadsTheRaceScene) {
    ReachMainMenu();
    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    std::vector<MatchmakingState> heard;
    const Callback<MatchmakingState> listener([&](const MatchmakingState& state) { heard.push_back(state); });
    EventManager::Subscribe("matchmaking:state", listener);
    PlayAndJoin();
    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Start; }, 10));
    EXPECT_TRUE(Match().StartingRaceSession());
    ASSERT_TRUE(RunUntil([&] { return Match().Runner() && Match().Runner()->IsRunning(); }, 10))
        << "the relay takes the player's session token for the seat in the match";
    EXPECT_EQ(Match().Runner()->SessionName(), Match().MatchId());
    EXPECT_EQ(Match().Runner()->UserIdOf(Match().Runner()->LocalPlayer()), NakamaHub::Instance->GetUserId());
    ASSERT_TRUE(
        RunUntil([&] { return std::count(heard.begin(), heard.end(), MatchmakingState::Done) == 1; }, 1));

    // A second after all is done, the session's scene is the race's and the menu's is gone.
    ASSERT_TRUE(RunUntil(RaceSceneActive, 3));
    EXPECT_EQ(SceneManager::GetSceneByBuildIndex(MatchController::MenuScene), nullptr);
    auto* scenes = Match().Runner()->GetGameObject().GetComponent<CustomNetworkSceneManager>();
    ASSERT_TRUE(RunUntil([&] { return scenes->IsReady(*Match().Runner()); }, 1));
    EXPECT_EQ(scenes->CurrentScene(), MatchController::RaceScene);
    EventManager::Unsubscribe("matchmaking:state", listener);

    // The runners report ready and the server starts the race: the price is the server's now.
    const int coins = LocalCoins();
    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Round1; }, preparation + 5));
    ASSERT_TRUE(RunUntil([&] { return GameStateController::Instance->IsRunning(); }, 4));

    // Leaving the race ends the session and brings the menu scene back with the main menu, which
    // says why; nothing is given back.
    Match().LeaveMatch();
    EXPECT_EQ(Match().State(), State::None);
    EXPECT_EQ(Match().Runner(), nullptr);
    ASSERT_TRUE(RunUntil(
        [&] {
            const Scene* active = SceneManager::GetActiveScene();
            return active && active->BuildIndex() == MatchController::MenuScene &&
                   Forms().IsFormOpen(FormId::Main) && !Forms().IsFormOpen(FormId::Loading);
        },
        5));
    app->RunFor(0.1);
    EXPECT_EQ(SceneManager::GetSceneByBuildIndex(MatchController::RaceScene), nullptr);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
    EXPECT_EQ(MenuNotice(), Forms().GetText(MatchController::CancelledNotice));
    EXPECT_EQ(LocalCoins(), coins);
    EXPECT_EQ(ServerProfile()->Coin, LocalCoins());
}

namespace {
// The other client's session object (made from the session template) joins the match's session
// with its own session token and, as the match controller gives it, the template table: the
// relay refuses a session built from another.
Task<net::StartGameResult> StartTheirSession(GameObject& carrier, const OtherPlayer& other,
                                             uint16_t relayPort, net::NetworkSceneManager& scenes) {
    net::StartGameArgs args;
    args.sessionName = other.matchId;
    args.address = "127.0.0.1:" + std::to_string(relayPort);
    args.credential = other.session->AuthToken();
    args.sceneManager = &scenes;
    args.objectPool = carrier.GetComponent<NetworkObjectPoolDefault>();
    args.templates = carrier.GetComponent<NetworkPrefabs>()->prefabs;
    args.input = net::InputTypeOf<PlayerInput>();
    args.allowCreate = true;
    return carrier.GetComponent<net::NetworkRunner>()->StartGame(std::move(args));
}
}  // namespace

TEST_F(MatchTest, TwoClientsInOneProcessShareTheRaceSessionAndBothReachTheRaceScene) {
    ReachMainMenu();
    OtherPlayer& other = AddPlayer("device-the-other-player");
    ASSERT_TRUE(other.Login());
    PlayAndJoin();
    ASSERT_TRUE(other.Enter());
    ASSERT_EQ(other.matchId, Match().MatchId());
    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Start; }, 10));
    ASSERT_TRUE(RunUntil([&] { return Match().Runner() && Match().Runner()->IsRunning(); }, 10));

    GameObject* carrier = Instantiate(*Assets::Load("match/RaceSession"), &Match().GetGameObject());
    auto* theirs = carrier->GetComponent<net::NetworkRunner>();
    auto* theirScenes = carrier->GetComponent<CustomNetworkSceneManager>();
    Task<net::StartGameResult> start = StartTheirSession(*carrier, other, server->RelayPort(), *theirScenes);
    start.Start();
    ASSERT_TRUE(RunUntil([&] { return start.IsDone(); }, 10));
    ASSERT_TRUE(start.Result().ok) << start.Result().error;
    EXPECT_EQ(theirs->UserIdOf(theirs->LocalPlayer()), other.UserId());

    ASSERT_TRUE(RunUntil(RaceSceneActive, 3));
    ASSERT_TRUE(RunUntil(
        [&] { return theirScenes->IsReady(*theirs) && theirs->CurrentScene() == MatchController::RaceScene; },
        2));
    EXPECT_EQ(Match().Runner()->ActivePlayers().size(), 2u);
    EXPECT_EQ(theirs->ActivePlayers().size(), 2u);
    EXPECT_TRUE(Match().Runner()->IsMasterClient() != theirs->IsMasterClient());
    theirs->Shutdown();
}

TEST_F(MatchTest, PausingTheApplicationDuringTheRaceLeavesItForTheMainMenu) {
    ReachMainMenu();
    PlayAndJoin();
    ASSERT_TRUE(RunUntil([&] { return Match().Runner() && Match().Runner()->IsRunning(); }, 20));
    ASSERT_TRUE(RunUntil(RaceSceneActive, 3));
    // Leaving the race may destroy the runner, so it is watched through a Ref; the check below
    // accepts either an empty Ref or a runner that has shut down.
    Ref<net::NetworkRunner> runner = Match().Runner();

    // Coming back to the game changes nothing; going away from it leaves the race.
    app->SetPaused(false);
    app->RunFrame();
    ASSERT_EQ(Match().State(), State::Start);
    app->SetPaused(true);
    app->RunFrame();
    // The state is checked after the resume, so the test also shows that coming back does not
    // restore the race that the pause ended.
    app->SetPaused(false);
    EXPECT_EQ(Match().State(), State::None);
    EXPECT_EQ(Match().Runner(), nullptr);
    EXPECT_TRUE(!runner || runner->IsShutdown());
    ASSERT_TRUE(RunUntil(
        [&] {
            const Scene* active = SceneManager::GetActiveScene();
            return active && active->BuildIndex() == MatchController::MenuScene &&
                   Forms().IsFormOpen(FormId::Main) && !Forms().IsFormOpen(FormId::Loading);
        },
        5));
    app->RunFor(0.1);
    EXPECT_EQ(SceneManager::GetSceneByBuildIndex(MatchController::RaceScene), nullptr);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Matchmaking));
    EXPECT_EQ(MenuNotice(), Forms().GetText(MatchController::CancelledNotice));
}

TEST_F(MatchTest, AWholeRaceRunsOnTheServersSignals) {
    ReachMainMenu();
    // The player's own map, which the server lays out for its race, is five ziplines: nothing on
    // it moves, so a runner that holds all the way is never knocked down.
    {
        std::string error;
        auto database = Database::Open(data.Path() / "server" / ServerHost::DatabaseFile, error);
        ASSERT_TRUE(database) << error;
        GameStore(*database).UpsertMap(NakamaHub::Instance->GetUserId(), {2, 2, 2, 2, 2}, std::time(nullptr));
    }
    PlayAndJoin();
    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    const float roundLength = static_cast<float>(Game().Config->General->MatchPhaseGameLength);
    const std::string self = NakamaHub::Instance->GetUserId();
    std::vector<std::pair<int, int>> ends;  // round, this player's rank
    const Callback<MatchEndMessage> listener([&](const MatchEndMessage& end) {
        for (const MatchEndResult& result : *end.Results)
            if (UserIdOf(*result.Player) == self) ends.emplace_back(end.Round, result.Player->Rank);
    });
    EventManager::Subscribe("match:end", listener);

    // The start: 3 seconds of countdown, then the race runs; the player holds the screen.
    ASSERT_TRUE(RunUntil([&] { return GameStateController::Instance && Match().State() == State::Round1; },
                         preparation + 10));
    GameStateController* race = GameStateController::Instance.Get();
    EXPECT_EQ(race->Phase(), GameStateController::State::Starting);
    const double started = Time::ScaledTime();
    ASSERT_TRUE(RunUntil([&] { return race->IsRunning(); }, 4));
    EXPECT_NEAR(Time::ScaledTime() - started, 3, 0.25);
    Input::Enqueue(InputEvent::MousePressed(0, {100, 200}));

    // Round 1 ends with two finishers; the qualified player gets the second round's 8 seconds.
    ASSERT_TRUE(RunUntil([&] { return !ends.empty(); }, roundLength)) << "nobody finished round 1";
    ASSERT_LE(ends[0].second, 2) << "the player, holding all the way, beats the bots' pauses";
    EXPECT_TRUE(Shown(FormId::HUD, "Group/SafeArea/VS")) << "the qualifiers face each other";
    ASSERT_TRUE(RunUntil([&] { return race->Countdown() == 8; }, 0.5));
    const double secondCountdown = Time::ScaledTime();
    ASSERT_TRUE(RunUntil([&] { return race->IsRunning(); }, 9));
    EXPECT_NEAR(Time::ScaledTime() - secondCountdown, 8, 0.3);
    EXPECT_FALSE(Shown(FormId::HUD, "Group/SafeArea/VS")) << "the versus panel went before the start";

    // Round 2 ends: five seconds of ending, then the session closes.
    ASSERT_TRUE(RunUntil([&] { return ends.size() == 2; }, roundLength)) << "round 2 never ended";
    EXPECT_EQ(ends[1].first, 2);
    // The end of the player's match: the win panel for the first place, the lose panel otherwise.
    EXPECT_EQ(Shown(FormId::HUD, "Group/SafeArea/WinPanel"), ends[1].second == 1);
    EXPECT_EQ(Shown(FormId::HUD, "Group/SafeArea/LosePanel"), ends[1].second != 1);
    ASSERT_TRUE(RunUntil([&] { return race->IsFinished(); }, 0.5));
    const double ending = Time::ScaledTime();
    Ref<net::NetworkRunner> session = Match().Runner();
    ASSERT_TRUE(session);
    ASSERT_TRUE(RunUntil([&] { return !session || !session->IsRunning(); }, 6));
    EXPECT_NEAR(Time::ScaledTime() - ending, 5, 0.3);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::HUD)) << "the HUD closed three seconds after the panel";
    Input::Enqueue(InputEvent::MouseReleased(0, {100, 200}));
    EventManager::Unsubscribe("match:end", listener);
}

// The realtime socket drops for real while round 1 runs (the client's connection closes; the
// server sees the session go). The connection popup opens and leaves the match, the player ends
// in the main menu once the socket is back, and the price, paid when the race started, is
// charged once and never given back, alike on both sides.
TEST_F(MatchTest, ASocketDropMidRaceLeavesTheMatchWithThePricePaidOnce) {
    ReachMainMenu();
    const int coins = LocalCoins();
    ASSERT_EQ(ServerProfile()->Coin, coins);
    const int price = Game().Config->General->MatchCost->Amount;
    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    PlayAndJoin();
    ASSERT_TRUE(RunUntil([&] { return GameStateController::Instance && Match().State() == State::Round1; },
                         preparation + 10));
    GameStateController* race = GameStateController::Instance.Get();
    ASSERT_TRUE(RunUntil([&] { return race->IsRunning(); }, 4));
    Input::Enqueue(InputEvent::MousePressed(0, {100, 200}));
    app->RunFor(1);
    ASSERT_EQ(LocalCoins(), coins - price);

    ASSERT_TRUE(NakamaHub::Instance->IsConnected());
    NakamaHub::Instance->Socket()->Close();
    ASSERT_TRUE(RunUntil([&] { return Forms().IsFormOpen(FormId::Error); }, 3))
        << "the watchdog shows the connection popup while the socket is down";
    EXPECT_EQ(Match().State(), State::None) << "the popup left the match";
    EXPECT_FALSE(Match().Runner() && Match().Runner()->IsRunning()) << "the race session was shut down";

    // The hub reconnects a second after the drop; the popup goes and the menu is there.
    ASSERT_TRUE(RunUntil(
        [&] { return NakamaHub::Instance->IsConnected() && !Forms().IsFormOpen(FormId::Error); }, 5));
    ASSERT_TRUE(RunUntil(
        [&] {
            const Scene* active = SceneManager::GetActiveScene();
            return active && active->BuildIndex() == MatchController::MenuScene &&
                   Forms().IsFormOpen(FormId::Main);
        },
        10))
        << "the player is back in the main menu";
    EXPECT_FALSE(Forms().IsFormOpen(FormId::HUD));
    EXPECT_FALSE(GameStateController::Instance) << "the race scene is gone";
    Input::Enqueue(InputEvent::MouseReleased(0, {100, 200}));
    app->RunFor(1);
    EXPECT_EQ(LocalCoins(), coins - price) << "no price back after the start";
    EXPECT_EQ(ServerProfile()->Coin, coins - price) << "charged once, alike on both sides";
    EXPECT_EQ(Match().State(), State::None);
}

namespace {
// The other human's finger, always down.
struct HeldInput final : net::NetworkRunnerCallbacks {
    void OnInput(net::NetworkRunner&, net::NetworkInput& input) override {
        PlayerInput record;
        record.move = true;
        input.Set(record);
    }
};

// The other client's race scene. One process has one race scene, which this client's session
// uses; the other's session gets a race object of its own, made as the race scene makes it.
class OwnRaceObject final : public Behaviour, public net::NetworkSceneManager {
public:
    TemplateAsset raceObject;

    void Initialize(net::NetworkRunner& runner) override { _runner = &runner; }
    bool IsReady(net::NetworkRunner& runner) override { return _scene == runner.CurrentScene(); }
    void Shutdown(net::NetworkRunner&) override { _runner = nullptr; }

protected:
    void LateUpdate() override {
        if (!_runner || !_runner->IsRunning() || _runner->CurrentScene() == _scene) return;
        _scene = _runner->CurrentScene();
        _runner->InvokeSceneLoadStart();
        if (_object) GameObject::Destroy(_object.Get());
        std::vector<net::NetworkObject*> objects;
        if (_scene == MatchController::RaceScene) {
            // Under the session's object, which outlasts the scene loads of this client.
            _object = Instantiate(*raceObject, &GetGameObject());
            _object->SetActive(false);
            objects.push_back(_object->GetComponent<net::NetworkObject>());
        }
        _runner->RegisterSceneObjects(objects);
        _runner->InvokeSceneLoadDone();
    }

private:
    net::NetworkRunner* _runner = nullptr;
    int _scene = -1;
    Ref<GameObject> _object;
};

// The race scene's race object as a template of its own, without the scene's camera set-up.
TemplateAsset RaceObjectOfTheRaceScene() {
    const std::optional<std::string> text = Assets::ReadText("scenes/Race.json");
    if (!text) return nullptr;
    boost::json::object scene = boost::json::parse(*text).as_object();
    for (boost::json::value& root : scene.at("objects").as_array()) {
        boost::json::object& object = root.as_object();
        if (object.at("name") != "GameStateController") continue;
        boost::json::array& components = object.at("components").as_array();
        components.erase(
            std::remove_if(components.begin(), components.end(),
                           [](const boost::json::value& c) { return c.at("type") == "LevelScene"; }),
            components.end());
        return Assets::Parse("match-test/Race", boost::json::serialize(object));
    }
    return nullptr;
}
}  // namespace

// Two humans and two bots. The other human's client runs in this process on the game's race
// layer: its own socket and race session (the session template's object, as its match controller
// would start it), the test passing the server's round signals to its race object and its
// runner's reports to its socket. This player never touches the screen and is out after round 1:
// the lose panel, the result screen three seconds after the round's end. The other holds all the
// way, qualifies, takes the race and races round 2 to its end.
TEST_F(MatchTest, TwoHumansOneOutAfterTheFirstRoundWhileTheOtherRacesTheSecond) {
    ReachMainMenu();
    OtherPlayer& other = AddPlayer("device-the-other-player");
    ASSERT_TRUE(other.Login());
    {
        // Both players' maps are five ziplines: whichever the server races, nothing knocks a
        // runner that holds all the way down.
        std::string error;
        auto database = Database::Open(data.Path() / "server" / ServerHost::DatabaseFile, error);
        ASSERT_TRUE(database) << error;
        for (const std::string& id : {NakamaHub::Instance->GetUserId(), other.UserId()})
            GameStore(*database).UpsertMap(id, {2, 2, 2, 2, 2}, std::time(nullptr));
    }
    PlayAndJoin();
    ASSERT_TRUE(other.Enter());
    ASSERT_EQ(other.matchId, Match().MatchId());
    ASSERT_TRUE(RunUntil([&] { return Match().Runner() && Match().Runner()->IsRunning(); }, 20));

    GameObject* carrier = Instantiate(*Assets::Load("match/RaceSession"), &Match().GetGameObject());
    auto* theirs = carrier->GetComponent<net::NetworkRunner>();
    auto* theirScene = carrier->AddComponent<OwnRaceObject>();
    theirScene->raceObject = RaceObjectOfTheRaceScene();
    ASSERT_TRUE(theirScene->raceObject);
    Task<net::StartGameResult> start = StartTheirSession(*carrier, other, server->RelayPort(), *theirScene);
    start.Start();
    ASSERT_TRUE(RunUntil([&] { return start.IsDone(); }, 10));
    ASSERT_TRUE(start.Result().ok) << start.Result().error;
    // Their input is their own finger, and their connection is not this player's match to leave.
    theirs->RemoveCallbacks(*carrier->GetComponent<RunnerCallbacks>());
    static HeldInput held;
    theirs->AddCallbacks(held);

    // The other client's match controller, as far as the race needs one (until the test ends).
    struct Unhook {
        OtherPlayer& other;
        ~Unhook() {
            RunnerRules::MessageSent = nullptr;
            other.onMatchState = nullptr;
        }
    } unhook{other};
    std::vector<std::pair<int, int>> theirEnds;  // round, their rank
    int theirFinishes = 0;                       // their own runner's, not the bots' they may run
    RunnerRules::MessageSent = [&](const net::NetworkRunner* runner, MatchOpCode opCode,
                                   const std::string& state) {
        if (runner != theirs) return;
        if (opCode == MatchOpCode::ClientFinishOpCode)
            if (auto read = json::Read<ClientFinishMessage>(state);
                read && *read && (*read)->UserId == other.UserId())
                ++theirFinishes;
        other.Send(static_cast<int64_t>(opCode), state);
    };
    other.onMatchState = [&](const MatchState& state) {
        GameStateController* race = GameStateController::ForRunner(theirs);
        if (!race || GameStateController::ForRunner(Match().Runner()) == race) return;
        switch (state.opCode) {
            case static_cast<int64_t>(MatchOpCode::MatchStartOpCode):
                race->ReceivedStartSignal();
                break;
            case static_cast<int64_t>(MatchOpCode::MatchFinishOpCode):
                if (auto read = json::Read<MatchFinishMessage>(state.data); read && *read)
                    race->ReceivedFinishSignal(**read);
                break;
            case static_cast<int64_t>(MatchOpCode::MatchEndOpCode):
                if (auto read = json::Read<MatchEndMessage>(state.data); read && *read) {
                    for (const MatchEndResult& result : *(*read)->Results)
                        if (UserIdOf(*result.Player) == other.UserId())
                            theirEnds.emplace_back((*read)->Round, result.Player->Rank);
                    race->ReceivedEndSignal(**read);
                }
                break;
            default:
                break;
        }
    };

    const float preparation = static_cast<float>(Game().Config->General->MatchPhasePreparationLength);
    const float roundLength = static_cast<float>(Game().Config->General->MatchPhaseGameLength);
    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Round1; }, preparation + 10));
    ASSERT_TRUE(RunUntil([&] { return GameStateController::ForRunner(theirs) != nullptr; }, 3));
    EXPECT_EQ(Match().Runner()->ActivePlayers().size(), 2u);
    EXPECT_EQ(std::count_if(Match().MatchData()->Players->begin(), Match().MatchData()->Players->end(),
                            [](const MatchPresenceProfile& seat) { return seat.Bot; }),
              2);

    // Round 1: the other human qualifies; this one, who never moved, is out.
    ASSERT_TRUE(RunUntil([&] { return Match().State() == State::Round2; }, roundLength + 5))
        << "round 1 never ended";
    const double roundEnded = Time::ScaledTime();
    ASSERT_TRUE(RunUntil([&] { return !theirEnds.empty(); }, 1)) << [&] {
        std::string seen;
        for (const MatchState& state : other.states)
            seen += std::to_string(state.opCode) + ": " + state.data + "\n";
        for (const std::string& line : log) seen += line + "\n";
        return seen;
    }();
    ASSERT_EQ(theirEnds[0].first, 1);
    ASSERT_LE(theirEnds[0].second, 2) << "holding all the way beats the bots' pauses";
    ASSERT_TRUE(RunUntil([&] { return Shown(FormId::HUD, "Group/SafeArea/LosePanel"); }, 1));
    EXPECT_FALSE(Shown(FormId::HUD, "Group/SafeArea/WinPanel"));
    ASSERT_TRUE(RunUntil([] { return UI::Instance->IsFormOpen(FormId::Result); }, 4));
    EXPECT_NEAR(Time::ScaledTime() - roundEnded, 3, 0.25) << "the result screen three seconds after the end";
    EXPECT_TRUE(Shown(FormId::Result, "Group/SafeArea/LosePanel"));

    // Round 2 runs on the other peer alone: it holds the race and the course and races to the end.
    GameStateController* theirRace = GameStateController::ForRunner(theirs);
    ASSERT_TRUE(theirRace);
    ASSERT_TRUE(RunUntil([&] { return theirRace->HasStateAuthority(); }, 5))
        << "the race went to the qualifier";
    ASSERT_TRUE(RunUntil([&] { return theirRace->IsRunning(); }, 10)) << "round 2 never started";
    ASSERT_TRUE(RunUntil([&] { return theirEnds.size() == 2; }, roundLength + 5)) << "round 2 never ended";
    EXPECT_EQ(theirEnds[1].first, 2);
    EXPECT_GE(theirEnds[1].second, 1);
    EXPECT_LE(theirEnds[1].second, 2);
    EXPECT_EQ(theirFinishes, 2) << "their runner reported each round's finish once";
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Result)) << "this player stays on the result screen";

    theirs->Shutdown();
    app->RunFor(0.1);
}
