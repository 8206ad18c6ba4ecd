#pragma once
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/anim/Animator.hpp"
#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/input/Input.hpp"
#include "engine/json/Json.hpp"
#include "engine/nakama/NakamaClient.hpp"
#include "engine/nakama/NakamaSocket.hpp"
#include "engine/nakama/Session.hpp"
#include "engine/net/Enet.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/MatchController.hpp"
#include "game/race/Bot.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/Player.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/MatchHandler.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/ServerClock.hpp"
#include "tests/support/TempDir.hpp"

// Another player in the same process: the engine's own Nakama client and realtime socket on the
// game's I/O context, which logs a device in, asks for a match, joins it and leaves it.
class OtherPlayer {
public:
    OtherPlayer(Application& app, const ClientSettings& settings, std::string deviceId)
        : _app(app), _client(settings), _socket(_client), _deviceId(std::move(deviceId)) {
        _socket.onMatchState = [this](const MatchState& state) {
            states.push_back(state);
            if (onMatchState) onMatchState(state);
        };
    }

    bool Login() {
        auto login = Run(_client.AuthenticateDevice(_deviceId, "", true));
        if (!login) return Fail("login: " + login.Error().message);
        session = std::make_shared<Session>(*login);
        // The sign-in makes the player's profile.
        auto signIn = Run(_client.Rpc(
            session, "sign_in", R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"1.0.0","Language":"en"})"));
        if (!signIn) return Fail("sign_in: " + signIn.Error().message);
        auto connected = Run(_socket.Connect(*session));
        if (!connected) return Fail("connect: " + connected.Error().message);
        return true;
    }
    // Asks for a match and joins it (logging in first when it has not); false (with a test
    // failure) when any step fails.
    bool Enter() {
        if (!session && !Login()) return false;
        auto answer = Run(_client.Rpc(session, "find_match", ""));
        if (!answer) return Fail("find_match: " + answer.Error().message);
        auto read = json::Read<Response<FindMatchResponse>>(*answer);
        if (!read || !*read || !(*read)->Data || !(*read)->Data->MatchId)
            return Fail("find_match: " + *answer);
        matchId = *(*read)->Data->MatchId;
        auto joined = Run(_socket.JoinMatch(matchId));
        if (!joined) return Fail("join: " + joined.Error().message);
        return true;
    }
    void Leave() { Run(_socket.LeaveMatch(matchId)); }
    // Sends a message to the match without waiting for it (callable from inside a frame).
    void Send(int64_t opCode, const std::string& data) {
        _sends.push_back(_socket.SendMatchState(matchId, opCode, data));
        _sends.back().Start();
    }
    std::string UserId() const { return session ? session->UserId() : std::string(); }

    std::shared_ptr<Session> session;
    std::string matchId;
    std::vector<MatchState> states;
    // Hears each message of the match as it arrives.
    std::function<void(const MatchState&)> onMatchState;

private:
    // Short frames, so that the loopback exchanges cost little of the match's virtual time.
    template <class T>
    T Run(Task<T> task) {
        task.Start();
        _app.RunUntil([&] { return task.IsDone(); }, 10, 0.002f);
        if (!task.IsDone()) throw std::runtime_error("the other player's call did not finish");
        return task.Result();
    }
    bool Fail(const std::string& why) {
        ADD_FAILURE() << "the other player " << _deviceId << ": " << why;
        return false;
    }

    Application& _app;
    NakamaClient _client;
    NakamaSocket _socket;
    std::string _deviceId;
    std::deque<Task<NakamaStatus>> _sends;  // started in place: a deque never moves them
};

// A match of the test's own on the bundled server: it sends what the test queues at its next
// tick and keeps what the clients send it.
struct MatchScript {
    std::vector<std::pair<int64_t, std::string>> toSend;
    std::vector<MatchMessage> received;
};

class ScriptedMatch final : public MatchHandler {
public:
    explicit ScriptedMatch(std::shared_ptr<MatchScript> script) : _script(std::move(script)) {}
    bool Init(MatchDispatcher&, const MatchParams&, MatchSetup& setup) override {
        setup.tickRate = 10;
        return true;
    }
    void Loop(MatchDispatcher& match, std::vector<MatchMessage>& messages) override {
        for (MatchMessage& message : messages) _script->received.push_back(message);
        for (const auto& [opCode, data] : _script->toSend) match.Broadcast(opCode, data);
        _script->toSend.clear();
    }

private:
    std::shared_ptr<MatchScript> _script;
};

// The client's root scene as shipped, headless and in virtual time, against the bundled server
// in-process on loopback on the application's own I/O. The server runs on a manual clock that
// follows the application's, so its matchmaking and preparation phases pass in virtual time too.
class MatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        saved = NakamaHub::Settings();
        AudioOutput::Get().Install(std::make_unique<NullAudioBackend>());
        _logSubscription = Log::Subscribe([this](LogType, const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        Log::Unsubscribe(_logSubscription);
        others.clear();
        silentRelay.reset();
        server.reset();
        app.reset();
        clock.reset();
        AudioOutput::Get().Install(nullptr);
        NakamaHub::Settings() = saved;
        Log::SetEcho(true);
    }

    void Launch() {
        PlatformServices services = PlatformServices::Headless(data.Path() / "client");
        services.version = "1.0.0";
        app = std::make_unique<Application>(std::move(services));
        Input::Install();
        ClientSettings& client = NakamaHub::Settings();
        client.scheme = "http";
        client.host = "127.0.0.1";
        client.serverKey = serverKey;
        SceneManager::Register(0, "scenes/Root");
        SceneManager::Register(1, "scenes/Menu");
        SceneManager::Register(2, "scenes/Race");
        SceneManager::Register(3, "scenes/Editor");
        ASSERT_TRUE(SceneManager::LoadScene(0));
    }

    // The bundled server on a free port, its clock moved on with the application's each frame.
    void StartServer() {
        const int64_t start = static_cast<int64_t>(std::time(nullptr)) * 1000;
        clock = std::make_unique<ManualServerClock>(start);
        const double since = Time::UnscaledTime();
        app->AddHook(FrameStage::PlatformEvents, [this, start, since] {
            const int64_t now = start + std::llround((Time::UnscaledTime() - since) * 1000);
            if (now > clock->NowMillis()) clock->Advance(now - clock->NowMillis());
        });
        ServerHostSettings settings;
        settings.nakama.host = "127.0.0.1";
        settings.nakama.port = 0;
        settings.nakama.serverKey = serverKey;
        settings.nakama.dataDir = data.Path() / "server";
        server = std::make_unique<ServerHost>(app->IoContext(), clock.get());
        std::string error;
        auto bound = server->Start(settings, error);
        ASSERT_TRUE(bound) << error;
        NakamaHub::Settings().port = *bound;
        NakamaHub::Settings().relayPort = server->RelayPort();
    }

    // Launches against the server, plays the start-up and presses start: the main menu is up.
    void ReachMainMenu() {
        Launch();
        StartServer();
        ASSERT_TRUE(app->RunUntil(
            [] { return GameManager::Instance && GameManager::Instance->StartUpFinished(); }, 30));
        Forms().GetForm<LoadingScreen>(FormId::Loading)->OnStart();
        app->RunFor(0.6);
        ASSERT_TRUE(Forms().IsFormOpen(FormId::Main));
        ASSERT_FALSE(Forms().IsFormOpen(FormId::Loading));
    }

    // Presses play and waits until the search has joined its match (or given up).
    void PlayAndJoin() {
        ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Play"), ClickResult::Clicked);
        ASSERT_TRUE(
            app->RunUntil([this] { return Match().State() != MatchController::MatchState::None; }, 10))
            << "the search never joined a match";
    }

    // From now on "find_match" seats the player in a new scripted match and charges nothing.
    // The relay seats nobody in a match of the test's own, so the race session is sent to a port
    // that never answers: it stays starting while the test plays the match's messages.
    void ScriptTheMatches() {
        std::string error;
        silentRelay = net::EnetHost::Listen("127.0.0.1", 0, {}, error);
        ASSERT_TRUE(silentRelay) << error;
        NakamaHub::Settings().relayPort = silentRelay->Port();
        script = std::make_shared<MatchScript>();
        MatchRegistry& matches = server->Nakama().Matches();
        matches.RegisterHandler("scripted", [s = script] { return std::make_unique<ScriptedMatch>(s); });
        server->Nakama().Rpcs().Register("find_match", [&matches](const RpcContext&, const std::string&) {
            std::optional<std::string> id = matches.Create("scripted");
            return RpcResult::Ok(R"({"Data":{"MatchId":")" + id.value_or("") + R"("},"StatusCode":"Ok"})");
        });
    }
    // Has the scripted match send the message at its next tick, and lets it arrive.
    void ServerSends(MatchOpCode opCode, const std::string& data) {
        script->toSend.emplace_back(static_cast<int64_t>(opCode), data);
        app->RunFor(0.2);
    }

    // Presences joining and leaving the current match, as the hub reports the server's events.
    void Presence(const std::vector<std::string>& joins, const std::vector<std::string>& leaves) {
        MatchPresenceEvent event;
        event.matchId = Match().MatchId();
        for (const std::string& id : joins) event.joins.push_back({id, "session-" + id, id});
        for (const std::string& id : leaves) event.leaves.push_back({id, "session-" + id, id});
        EventManager::Broadcast("match:presence", event);
    }

    OtherPlayer& AddPlayer(const std::string& deviceId) {
        others.push_back(std::make_unique<OtherPlayer>(*app, NakamaHub::Settings(), deviceId));
        return *others.back();
    }

    // Runs until the predicate holds, at most the given seconds of virtual time.
    bool RunUntil(const std::function<bool()>& condition, double seconds) {
        return app->RunUntil(condition, seconds);
    }
    // The player's profile as the server keeps it.
    std::shared_ptr<PlayerProfile> ServerProfile() {
        Task<CallResult<PlayerProfile>> call = MetaHub::GetPlayerProfile();
        call.Start();
        app->RunUntil([&] { return call.IsDone(); }, 10);
        if (call.IsDone()) {
            CallResult<PlayerProfile> answer = call.Result();
            if (answer && answer->Data) return answer->Data;
        }
        ADD_FAILURE() << "no profile from the server";
        return std::make_shared<PlayerProfile>();
    }
    int LocalCoins() { return GameManager::Instance->Profile->Coin; }
    // Every log line that starts with the text.
    int Logged(const std::string& start) const {
        int count = 0;
        for (const std::string& line : log)
            if (line.rfind(start, 0) == 0) ++count;
        return count;
    }

    GameManager& Game() { return *GameManager::Instance; }
    UI& Forms() { return *UI::Instance; }
    MatchController& Match() { return *MatchController::Instance; }
    GameObject& At(FormId form, const std::string& path) {
        GameObject* element = Forms().FindForm(form)->GetGameObject().Find(path);
        EXPECT_TRUE(element) << path;
        return *element;
    }
    std::string Text(FormId form, const std::string& path) { return UiQuery::Text(At(form, path)); }
    ClickResult Click(FormId form, const std::string& path) { return UiQuery::Click(At(form, path)); }
    bool Shown(FormId form, const std::string& path) { return At(form, path).ActiveInHierarchy(); }
    // The main menu's word on why the race did not go on; empty when it shows none.
    std::string MenuNotice() {
        return Shown(FormId::Main, "Group/SafeArea/Notice") ? Text(FormId::Main, "Group/SafeArea/Notice/Text")
                                                            : std::string();
    }

    TempDir data;
    std::string serverKey = "match-test-key";
    ClientSettings saved;
    std::unique_ptr<ManualServerClock> clock;
    std::unique_ptr<Application> app;
    std::unique_ptr<ServerHost> server;
    std::vector<std::unique_ptr<OtherPlayer>> others;
    std::shared_ptr<MatchScript> script;
    std::unique_ptr<net::EnetHost> silentRelay;
    std::vector<std::string> log;

private:
    int _logSubscription = 0;
};

// The matchmaking screen's counter and line, and the menu level's line-up.
inline const char* const Counter = "Group/SafeArea/BlackBorder/Text";
inline const char* const Description = "Group/SafeArea/Text";

inline GameObject& LineUp(int index) {
    GameObject* character = GameObject::FindByPath(fmt::format("/MatchmakingPart/Player_{0}", index));
    EXPECT_TRUE(character) << index;
    return *character;
}
inline Color BodyColor(GameObject& character) {
    return character.GetComponentInChildren<MeshRenderer>(true)->GetMaterial().color;
}
inline Animator& AnimatorOf(int index) { return *LineUp(index).GetComponentInChildren<Animator>(true); }
inline std::vector<bool> LineUpShown() {
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i) shown.push_back(LineUp(i).ActiveSelf());
    return shown;
}

inline std::string UserIdOf(const MatchPresenceProfile& seat) { return *seat.Profile->UserId; }

// The runners of the race on this client, human and bot, with their lines.
struct Seat {
    std::string userId;
    int line = -1;
};
inline std::vector<Seat> Runners() {
    std::vector<Seat> seats;
    for (Scene* scene : SceneManager::LoadedScenes())
        for (const auto& root : scene->Roots()) {
            for (Player* player : root->GetComponentsInChildren<Player>())
                seats.push_back({player->UserId(), player->LineIndex()});
            for (Bot* bot : root->GetComponentsInChildren<Bot>())
                seats.push_back({bot->UserId(), bot->LineIndex()});
        }
    return seats;
}

// A preparation with the local player and three bots on a fixed course.
inline std::string Preparation(const std::string& self,
                               const std::vector<int>& obstacles = {3, 5, 7, 9, 11}) {
    MatchStartMessage message;
    message.Map = std::make_shared<MatchMap>();
    message.Map->Obstacles =
        json::MakeList<int32_t>(std::vector<int32_t>(obstacles.begin(), obstacles.end()));
    message.Players = json::MakeList<MatchPresenceProfile>();
    for (const std::string& id : {self, std::string("bot-1"), std::string("bot-2"), std::string("bot-3")}) {
        MatchPresenceProfile seat;
        seat.Profile = std::make_shared<MatchUserProfile>();
        seat.Profile->UserId = id;
        seat.Bot = id != self;
        seat.State = "joined";
        message.Players->push_back(seat);
    }
    return json::Write(message);
}
