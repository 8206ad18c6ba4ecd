/*
 * Boots the client's root scene against an in-process server and checks how start-up behaves when
 * things go well and when the server is late, refuses the client or answers with nothing useful. A
 * test calls Launch first, because the server and the relay are built on the application's I/O
 * context, then StartServer, then any changes to the server's handlers, and only then runs frames.
 * The client finds the server through the global NakamaHub settings, whose port is rewritten as
 * servers and relays come up. Tests that need several launches call TearDown and SetUp themselves,
 * and the temporary folder carries stored state from one launch to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "engine/nakama/Session.hpp"
#include "engine/render/Camera.hpp"
#include "engine/ui/Label.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/core/LevelScene.hpp"
#include "game/services/Analytics.hpp"
#include "game/services/Console.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "protocol/Requests.hpp"
#include "server/game/ServerHost.hpp"
#include "server/nakama/NakamaServer.hpp"
#include "server/nakama/Rpc.hpp"
#include "tests/game/core/CountingRelay.hpp"
#include "tests/support/TempDir.hpp"

namespace {
// A missing file gives an empty string, the same as an empty one, so callers that parse the result
// fail there rather than here.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Built-in resources a test replaces; the rest come from the assets folder.
class StartUpResources final : public IResources {
public:
    // An exact name match in the map wins; any other name goes to a fresh AssetResources, so a
    // test lists just the resources it wants to change.
    std::optional<std::string> LoadText(const std::string& name) const override {
        if (auto it = texts.find(name); it != texts.end()) return it->second;
        return AssetResources().LoadText(name);
    }
    std::map<std::string, std::string> texts;
};

// The client's root scene as shipped (GameManager, NakamaHub, UI with every form, Audio) in a
// data folder of its own, in virtual time, against the bundled server running in-process on
// loopback on the application's own I/O (real sockets, polled every frame).
class StartUpTest : public ::testing::Test {
protected:
    // Keeps a copy of the global client settings, since Launch and the tests overwrite them in
    // place. The null audio backend has to be installed before an application starts, so no test
    // needs a sound device.
    void SetUp() override {
        Log::SetEcho(false);
        saved = NakamaHub::Settings();
        AudioOutput::Get().Install(std::make_unique<NullAudioBackend>());
    }
    // The server and the relay go before the application because they were created on its I/O
    // context. Resetting an empty pointer does nothing, so this also works before anything was
    // launched. The data folder is left alone, which is what lets a test launch again on the same
    // files.
    void TearDown() override {
        server.reset();
        relay.reset();
        app.reset();
        // The session clock is global, so one set by a test would otherwise leak into the next
        // test.
        Session::SetClock({});
        AudioOutput::Get().Install(nullptr);
        NakamaHub::Settings() = saved;
        Log::SetEcho(true);
    }

    // Builds the application and loads the root scene, but runs no frame and leaves the port to
    // StartServer. `resources` maps resource names to replacement texts.
    void Launch(std::map<std::string, std::string> resources = {},
                const std::function<void()>& beforeRoot = {}) {
        PlatformServices services = PlatformServices::Headless(data.Path() / clientFolder);
        services.version = "1.0.0";
        auto chosen = std::make_unique<StartUpResources>();
        chosen->texts = std::move(resources);
        services.resources = std::move(chosen);
        app = std::make_unique<Application>(std::move(services));
        Input::Install();
        ClientSettings& client = NakamaHub::Settings();
        client.scheme = "http";
        client.host = "127.0.0.1";
        client.serverKey = serverKey;
        // Runs once the application and its preferences exist but before the root scene is loaded,
        // so stored tokens written here are in place when the client looks for them.
        if (beforeRoot) beforeRoot();
        SceneManager::Register(0, "scenes/Root");
        SceneManager::Register(1, "scenes/Menu");
        SceneManager::Register(3, "scenes/Editor");
        // A failed ASSERT in a helper returns from the helper alone; the test itself goes on.
        ASSERT_TRUE(SceneManager::LoadScene(0));
    }

    // Listens on the given port (0: a free one) and points the client at it.
    void StartServer(uint16_t port = 0) {
        // Can be called again after server.reset(): the data directory stays the same, so accounts
        // created earlier are still known to the new server.
        ServerHostSettings settings;
        settings.nakama.host = "127.0.0.1";
        settings.nakama.port = port;
        settings.nakama.serverKey = serverKey;
        settings.nakama.dataDir = data.Path() / "server";
        // No race starts here: the relay takes any free UDP port rather than the HTTP port's
        // number, which another test may hold.
        settings.relayPort = 0;
        server = std::make_unique<ServerHost>(app->IoContext());
        std::string error;
        auto bound = server->Start(settings, error);
        ASSERT_TRUE(bound) << error;
        // Uses the port really bound, not the argument, which may be 0.
        NakamaHub::Settings().port = *bound;
    }

    // Puts a relay between the client and the server that notes every call.
    void RelayTheServer() {
        // Takes the current port as its target and then puts its own in the settings, so it must
        // come after StartServer; calling StartServer later would lead the client past the relay.
        relay = std::make_unique<CountingRelay>(app->IoContext(), NakamaHub::Settings().port);
        NakamaHub::Settings().port = relay->Port();
    }

    // Every game procedure of the server answers with this.
    void AnswerEveryProcedure(const RpcResult& answer) {
        // Replaces the handlers of a running server. Logging in and refreshing a session are
        // separate HTTP endpoints, not procedures, so they keep working. Each handler holds its
        // own copy of the answer because it outlives this call.
        for (const char* id :
             {Rpc::SignIn, Rpc::GetPlayerProfile, Rpc::ClaimIdleCoins, Rpc::FindMatch, Rpc::GetGameConfig,
              Rpc::GetLocalization, Rpc::ValidatePurchase, Rpc::GetGameMap, Rpc::UpdateGameMap,
              Rpc::GetPlayerObstacles, Rpc::BuyObstacle}) {
            server->Nakama().Rpcs().Register(
                id, [answer](const RpcContext&, const std::string&) { return answer; });
        }
    }

    // The loading screen's word about the server, when it shows one.
    GameObject* Notice() {
        // Null when the form has no such object, which the two helpers below treat as not shown
        // and as empty text. The loading form itself must exist, so Launch comes first.
        return Forms().FindForm(FormId::Loading)->GetGameObject().Find("Group/SafeArea/Notice");
    }
    // Asks for activity in the whole hierarchy, so a notice under an inactive parent counts as
    // hidden. NoticeText does not check this and can return the text of a hidden notice.
    bool NoticeShown() { return Notice() && Notice()->ActiveInHierarchy(); }
    std::string NoticeText() { return Notice() ? Notice()->GetComponent<Label>()->Text() : std::string(); }

    // Returns false when the time runs out first. The seconds are the application's virtual time,
    // and the null check covers frames before GameManager exists.
    bool RunUntilMainMenu(double seconds) {
        return app->RunUntil([] { return GameManager::Instance && GameManager::Instance->StartUpFinished(); },
                             seconds);
    }

    GameManager& Game() { return *GameManager::Instance; }
    UI& Forms() { return *UI::Instance; }
    std::filesystem::path ClientFile(const char* name) { return data.Path() / clientFolder / name; }

    // Declared before the application and the server, so it is destroyed after them and their
    // files stay available until they are gone.
    TempDir data;
    // Read by Launch and ClientFile; a test that changes it before Launch gets a client with its
    // own stored state.
    std::string clientFolder = "client";
    // Given to both the client and the server, so they agree unless a test changes one side after
    // Launch.
    std::string serverKey = "startup-test-key";
    ClientSettings saved;
    std::unique_ptr<Application> app;
    std::unique_ptr<ServerHost> server;
    std::unique_ptr<CountingRelay> relay;
};

// Encodes without padding. For "Ma" (77, 97) the first byte gives 19, 'T', with 2 bits left over;
// the second makes 10 bits and gives 22, 'W', with 4 left over; the tail gives 4, 'E', so the
// result is "TWE".
std::string Base64Url(const std::string& in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : in) {
        // At most 12 bits are still unread at this point, so the older bits that fall off the top
        // of `value` no longer matter.
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) out += digits[(value >> (bits -= 6)) & 63];
    }
    // Pads the last 2 or 4 bits with zeros on the right to fill a digit; input whose length is a
    // multiple of three leaves none.
    if (bits > 0) out += digits[(value << (6 - bits)) & 63];
    return out;
}

// A token that reads well on the client (valid for days) but that the server never signed.
std::string ForgedToken() {
    // Uses the real system clock, so the expiry lies 5 * 86400 = 432000 seconds ahead and the
    // client has no reason of its own to drop the token.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return Base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." +
           Base64Url(R"({"uid":"forged-user","usn":"forged","exp":)" + std::to_string(now + 5 * 86400) +
                     "}") +
           "." + Base64Url("not a signature");
}

// The server's configuration with another version and a marker the server's copy lacks.
std::string BuiltInConfig(int version) {
    boost::json::value config = boost::json::parse(AssetResources().LoadText("GameConfig").value());
    config.at("General").at("Version") = version;
    // Versions can be equal on both sides, so this value is what tells a test which copy the
    // client ended up with.
    config.at("General").at("LevelEditorUnlocksAt") = 77;
    return boost::json::serialize(config);
}
}  // namespace

TEST_F(StartUpTest, FirstLaunchSignsInAndReachesTheMainMenuWithTheProfile) {
    Launch();
    StartServer();
    ASSERT_TRUE(RunUntilMainMenu(30));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Loading));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
    ASSERT_TRUE(Game().Profile);
    ASSERT_TRUE(Game().Profile->Level);
    EXPECT_GE(Game().Profile->Level->Level, 1);
    EXPECT_GT(Game().Profile->Coin, 0);
    EXPECT_TRUE(Game().OwnedObstacles);
    ASSERT_TRUE(SceneManager::GetActiveScene());
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 1);
    EXPECT_FALSE(Platform::Preferences().GetString(NakamaHub::_authTokenKey).empty());

    // The settings show the session's user name.
    const std::string username = NakamaHub::Instance->GetUsername();
    ASSERT_FALSE(username.empty());
    Forms().OpenForm(FormId::Settings);
    // The form gets a frame to fill in its label before the text is read.
    app->RunFrame();
    GameObject* info = Forms().FindForm(FormId::Settings)->GetGameObject().Find("Group/SafeArea/Panel/Info");
    ASSERT_TRUE(info);
    EXPECT_NE(info->GetComponent<Label>()->Text().find(": " + username + "\n"), std::string::npos);
    Forms().CloseForm(FormId::Settings);

    // The start button closes the loading screen over the menu; back opens and closes the quit dialog.
    Forms().GetForm<LoadingScreen>(FormId::Loading)->OnStart();
    app->RunFor(1);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Loading));
    // The same key opens the dialog on the first pass and closes it on the second. The release
    // gets a frame of its own so that the next press counts as a new one.
    for (bool quitOpen : {true, false}) {
        Input::Enqueue(InputEvent::KeyPressed(Key::Escape));
        app->RunFrame();
        Input::Enqueue(InputEvent::KeyReleased(Key::Escape));
        app->RunFrame();
        EXPECT_EQ(Forms().IsFormOpen(FormId::Quit), quitOpen);
    }
}

TEST_F(StartUpTest, NewerConfigurationAndLocalizationAreDownloadedOnlyWhenTheServerReportsThem) {
    const int serverVersion = 2;  // the bundled server's configuration
    const int serverLocalizationVersion = 4;
    struct Case {
        const char* name;
        int builtInVersion;
        bool downloaded;
    };
    for (const Case& c :
         {Case{"older built-in copy", serverVersion - 1, true}, Case{"same version", serverVersion, false}}) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp, so each pass first undoes the previous one; the
        // framework's own TearDown then closes the last pass.
        TearDown();
        SetUp();
        // The temporary folder outlives TearDown, so without this the second case would start from
        // the configuration cached by the first. On the first pass there is nothing to remove,
        // which is no error.
        std::filesystem::remove_all(data.Path() / "client");
        std::filesystem::remove_all(data.Path() / "server");
        Launch({{"GameConfig", BuiltInConfig(c.builtInVersion)}});
        StartServer();
        ASSERT_TRUE(RunUntilMainMenu(30));
        // Holds in both cases and so cannot show where the configuration came from; the marker
        // does. With built-in version 1 the download replaces the 77, so both sides of the next
        // check are false; with version 2 the built-in copy stays and both are true.
        EXPECT_EQ(Game().Config->General->Version, serverVersion);
        EXPECT_EQ(Game().Config->General->LevelEditorUnlocksAt == 77, !c.downloaded);
        // The cache file is expected in both cases, so the configuration in use is written out
        // even when nothing was downloaded.
        const auto cached = boost::json::parse(ReadAll(ClientFile(GameManager::ConfigFileName)));
        EXPECT_EQ(cached.at("General").at("LevelEditorUnlocksAt") == 77, !c.downloaded);
        // The shipped localization is older than the server's in both cases.
        EXPECT_EQ(Forms().LocalizationVersion(), serverLocalizationVersion);
        EXPECT_TRUE(std::filesystem::exists(ClientFile(UI::LocalizationFile)));
    }
}

TEST_F(StartUpTest, AClientStartedBeforeTheServerKeepsTryingAndReachesTheMainMenu) {
    Launch();
    // Find a free port, then leave it closed for the first half minute.
    StartServer();
    // The client keeps trying the port in its settings, so the later server must listen on this
    // same number to be found.
    const uint16_t port = NakamaHub::Settings().port;
    server.reset();
    EXPECT_FALSE(RunUntilMainMenu(30));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Loading));
    EXPECT_FALSE(Game().Profile);
    StartServer(port);
    EXPECT_TRUE(RunUntilMainMenu(60));
    EXPECT_TRUE(Game().Profile);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
}

TEST_F(StartUpTest, SceneLoadsIgnoreTheRootIndexAndReplaceTheContentScene) {
    Launch();
    StartServer();
    ASSERT_TRUE(RunUntilMainMenu(30));
    for (int index : {0, -1}) {
        // The first Step must already return true and leave the menu active: the root at 0 and the
        // invalid -1 are both turned down without loading anything.
        Coroutine load = Game().LoadScene(index);
        EXPECT_TRUE(load.Step()) << index;
        EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 1) << index;
    }
    Game().LoadEditor();
    app->RunFor(3);
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 3);
    // The previous content scene has to be gone, not merely inactive; otherwise the menu and the
    // editor would pile up beside the root.
    EXPECT_FALSE(SceneManager::GetSceneByBuildIndex(1));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Main));
    Game().LoadMainMenu(false);
    app->RunFor(3);
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 1);
    EXPECT_FALSE(SceneManager::GetSceneByBuildIndex(3));
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Loading));
}

TEST_F(StartUpTest, ARaceSceneSetsTheMainCameraUpForTheCourse) {
    Launch();
    Camera* camera = Camera::Main();
    ASSERT_TRUE(camera);
    // Starts from a value other than the expected 100, so the check below can pass only if
    // LevelScene set the plane itself.
    camera->SetFarClipPlane(1000);
    GameObject::Create("Level")->AddComponent<LevelScene>();
    app->RunFrame();
    EXPECT_FLOAT_EQ(camera->FarClipPlane(), 100);
    EXPECT_FLOAT_EQ(camera->BackgroundColor().g, 0.8695784f);
    const Vec3 position = camera->GetTransform().Position();
    EXPECT_NEAR(position.y, 35, 1e-4);
    EXPECT_NEAR(position.z, -10, 1e-4);
    // Looking 45 degrees down towards +Z.
    const Vec3 forward = camera->GetTransform().Rotation() * Vec3(0, 0, 1);
    // Both parts have the size of sin 45°, about 0.7071, with y negative for down. From height 35
    // at z = -10 such a view meets y = 0 at z = 25.
    EXPECT_NEAR(forward.y, -0.7071068f, 1e-4);
    EXPECT_NEAR(forward.z, 0.7071068f, 1e-4);
}

TEST_F(StartUpTest, AStoredSessionTheServerRefusesIsReplacedByADeviceLoginAndTheCallRepeated) {
    const std::string forged = ForgedToken();
    // The tokens must be stored before the root scene loads, or the client would start with no
    // session and log in by device straight away, without ever meeting the refusal.
    Launch({}, [&] {
        Platform::Preferences().SetString(NakamaHub::_authTokenKey, forged);
        Platform::Preferences().SetString(NakamaHub::_refreshTokenKey, forged);
    });
    std::vector<std::string> lines;
    const auto subscription =
        Log::Subscribe([&](LogType, const std::string& line) { lines.push_back(line); });
    StartServer();
    const bool reached = RunUntilMainMenu(30);
    // Unsubscribes before the first ASSERT, which could leave the test early while the callback
    // still refers to the local `lines`.
    Log::Unsubscribe(subscription);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(Game().Profile);
    // The session was restored as it was stored, and the server's refusal of the sign-in repeated it.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("RpcAsync: sign_in", 0) == 0; }),
              lines.end());
    EXPECT_NE(NakamaHub::Instance->GetUserId(), "forged-user");
    EXPECT_NE(Platform::Preferences().GetString(NakamaHub::_authTokenKey), forged);
}

TEST_F(StartUpTest, ALostConnectionInTheMainMenuShowsTheConnectionPopupUntilItIsBack) {
    Launch();
    StartServer();
    ASSERT_TRUE(RunUntilMainMenu(30));
    // Saved so that the replacement server can come back where the client expects it.
    const uint16_t port = NakamaHub::Settings().port;
    // Stays connected for longer than the 1.2 seconds allowed below for the popup, to show that
    // the popup comes from the lost connection and not from time passing.
    app->RunFor(1.5);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Error));
    server.reset();
    app->RunFor(1.2);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Error));
    EXPECT_EQ(Forms().GetForm<ErrorPopup>(FormId::Error)->Mode(), ErrorPopupMode::Connection);
    StartServer(port);
    EXPECT_TRUE(app->RunUntil([&] { return !Forms().IsFormOpen(FormId::Error); }, 30));
    EXPECT_TRUE(NakamaHub::Instance->IsConnected());
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Main));
}

TEST_F(StartUpTest, AnOkAnswerWithoutTheConfigurationOrTheLocalizationKeepsTheBuiltInCopies) {
    // Version 1 is older than the server's 2, so the client has a reason to ask for the
    // configuration and to receive the empty answer.
    Launch({{"GameConfig", BuiltInConfig(1)}});
    StartServer();
    for (const char* id : {Rpc::GetGameConfig, Rpc::GetLocalization}) {
        // Replaced before any frame runs, so the client cannot get a real answer first.
        server->Nakama().Rpcs().Register(id, [](const RpcContext&, const std::string&) {
            return RpcResult::Ok(R"({"StatusCode":"Ok"})");
        });
    }
    std::vector<std::string> warnings;
    const auto subscription = Log::Subscribe([&](LogType type, const std::string& line) {
        if (type == LogType::Warning) warnings.push_back(line);
    });
    const bool reached = RunUntilMainMenu(30);
    Log::Unsubscribe(subscription);
    ASSERT_TRUE(reached) << "an empty answer does not keep the player out";
    EXPECT_EQ(Game().Config->General->Version, 1);
    EXPECT_EQ(Game().Config->General->LevelEditorUnlocksAt, 77) << "the built-in configuration stays";
    EXPECT_EQ(Forms().LocalizationVersion(), 1) << "the built-in localization stays";
    EXPECT_FALSE(Forms().GetText("loading_loading").empty());
    // Each fallback has to leave a warning that begins with the name of its procedure, so an empty
    // answer is not passed over in silence.
    for (const char* id : {"get_config", "get_localization"}) {
        EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                               [&](const std::string& l) { return l.rfind(id, 0) == 0; }),
                  warnings.end())
            << id << " is logged";
    }
}

TEST_F(StartUpTest, AnUnreachableServerIsNamedOnTheLoadingScreenUntilItAnswers) {
    Launch();
    StartServer();
    const uint16_t port = NakamaHub::Settings().port;
    server.reset();
    app->RunFor(1);
    EXPECT_FALSE(NoticeShown()) << "a moment's wait says nothing";
    // Six seconds without a server in all, against the one second above that must stay silent.
    app->RunFor(5);
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(NoticeText(), Forms().GetText("loading_server_unreachable"));
    EXPECT_FALSE(NoticeText().empty());
    // The notice is already on screen here, so its label has to follow the language change without
    // being shown anew.
    Forms().ChangeLanguage("es");
    EXPECT_EQ(NoticeText(), Forms().GetText("loading_server_unreachable")) << "in the player's language";
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Loading));

    StartServer(port);
    EXPECT_TRUE(app->RunUntil([&] { return !NoticeShown(); }, 30)) << "the word goes once the server answers";
    EXPECT_TRUE(RunUntilMainMenu(30));
}

TEST_F(StartUpTest, AServerThatRefusesTheClientsKeyIsNamedOnTheLoadingScreen) {
    Launch();
    // Changes the client's side alone, as StartServer still uses the fixture's key. It has to
    // follow Launch, which writes the matching key into these settings.
    NakamaHub::Settings().serverKey = "not-the-servers-key";
    StartServer();
    app->RunFor(3);
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(NoticeText(), Forms().GetText("loading_server_key_refused"));
    EXPECT_FALSE(NoticeText().empty());
    EXPECT_TRUE(NakamaHub::Instance->ServerKeyRefused());
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Loading));
}

TEST_F(StartUpTest, AClientClockHoursAheadOfTheServerSignsInOnTheTokensOwnLifetime) {
    // The server's tokens last two hours; the client's clock is three hours ahead.
    for (const char* launch : {"first launch", "with the stored session"}) {
        SCOPED_TRACE(launch);
        TearDown();
        SetUp();
        // Must come after TearDown, which clears the clock, and before Launch. On this clock a
        // fresh two-hour token already looks an hour past its expiry, so comparing the expiry with
        // the local time alone would reject each new token.
        Session::SetClock([] { return static_cast<int64_t>(std::time(nullptr)) + 3 * 3600; });
        Launch();
        StartServer();
        RelayTheServer();
        // Wrapped in a string because comparing two `const char*` would compare addresses.
        const bool first = std::string(launch) == "first launch";
        ASSERT_TRUE(RunUntilMainMenu(20));
        // Leaves time for needless logins, refreshes or reconnects to show up in the counts.
        app->RunFor(10);
        // A stored token looks expired on this clock, so a restart refreshes it once.
        EXPECT_EQ(relay->Count("POST /v2/account/authenticate/device"), first ? 1 : 0);
        EXPECT_EQ(relay->Count("POST /v2/account/session/refresh"), first ? 0 : 1);
        EXPECT_EQ(relay->Count("GET /ws"), 1);
    }
}

TEST_F(StartUpTest, AServerRefusingEveryProcedureIsAskedLessAndLessOften) {
    Launch();
    StartServer();
    // Logins still succeed while each procedure is refused, which would loop quickly if the client
    // did not wait longer between attempts.
    AnswerEveryProcedure(RpcResult::Fail(16, "Auth token invalid"));
    RelayTheServer();
    app->RunFor(30);
    const int logins = relay->Count("POST /v2/account/authenticate/device");
    EXPECT_GE(logins, 2) << "the first refusal logs in again at once";
    // The upper bound over 30 seconds is what proves the growing wait. The other limits follow the
    // logins: with 5 of them, at most 6 sign-in calls and 5 socket connections are accepted.
    EXPECT_LE(logins, 8);
    EXPECT_LE(relay->Count("POST /v2/rpc/sign_in"), logins + 1);
    EXPECT_LE(relay->Count("GET /ws"), logins);
    EXPECT_TRUE(Forms().IsFormOpen(FormId::Loading));
}

TEST_F(StartUpTest, TwoDataFoldersOnOneMachineAreTwoPlayers) {
    std::map<std::string, std::string> users;
    for (const char* folder : {"client-a", "client-b", "client-a"}) {
        SCOPED_TRACE(folder);
        TearDown();
        SetUp();
        // Set before Launch, which builds the client's path from it. The server's folder is the
        // same on each pass, so it remembers the players of earlier ones.
        clientFolder = folder;
        Launch();
        StartServer();
        ASSERT_TRUE(RunUntilMainMenu(30));
        const std::string user = NakamaHub::Instance->GetUserId();
        ASSERT_FALSE(user.empty());
        // True only on the third pass, when "client-a" returns and must get the user it had on the
        // first.
        if (users.count(folder)) {
            EXPECT_EQ(users[folder], user) << "a folder keeps its player";
        }
        users[folder] = user;
        // The next start of a folder logs its device in again rather than reusing the session.
        Platform::Preferences().DeleteKey(NakamaHub::_authTokenKey);
    }
    EXPECT_NE(users["client-a"], users["client-b"]);
}

TEST_F(StartUpTest, TheStartUpInitialisesAnalyticsAndTheConsoleHoldsItsLog) {
    Launch();
    StartServer();
    ASSERT_TRUE(RunUntilMainMenu(30));
    Analytics::DesignEvent("menu", 2.5f);
    // Read while the client is still running, so the event must reach the file without waiting for
    // shutdown. It must also be the first line, which means start-up writes no event before it.
    std::istringstream lines(ReadAll(ClientFile("analytics.jsonl")));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    boost::json::object event = boost::json::parse(line).as_object();
    EXPECT_EQ(event.at("build"), "1.0.0");
    EXPECT_EQ(event.at("dimension01"), "google");
    EXPECT_EQ(event.at("event"), "menu");
    // 2.5 has an exact binary form, so it survives the step from float to double and the text, and
    // plain equality is enough.
    EXPECT_EQ(event.at("value"), 2.5);

    // The backquote opens the console over the menu with the start-up's log; "clear" empties it.
    ASSERT_TRUE(Console::Instance);
    Console& console = *Console::Instance;
    EXPECT_NE(console.Log().find("Log: Session user id: "), std::string::npos) << console.Log();
    Input::Enqueue(InputEvent::KeyPressed(Key::Backquote));
    app->RunFrame();
    EXPECT_TRUE(console.Shown());
    console.Execute("clear");
    EXPECT_EQ(console.Log(), "");
}
