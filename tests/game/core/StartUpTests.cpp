#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "engine/ui/Label.hpp"
#include "game/backend/NakamaHub.hpp"
#include "engine/render/Camera.hpp"
#include "game/core/GameManager.hpp"
#include "game/core/LevelScene.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "server/game/ServerHost.hpp"
#include "tests/support/TempDir.hpp"

namespace {
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Built-in resources a test replaces; the rest come from the assets folder.
class StartUpResources final : public IResources {
public:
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
    void SetUp() override {
        Log::SetEcho(false);
        saved = NakamaHub::Settings();
        AudioOutput::Get().Install(std::make_unique<NullAudioBackend>());
    }
    void TearDown() override {
        server.reset();
        app.reset();
        AudioOutput::Get().Install(nullptr);
        NakamaHub::Settings() = saved;
        Log::SetEcho(true);
    }

    void Launch(std::map<std::string, std::string> resources = {}, const std::function<void()>& beforeRoot = {}) {
        PlatformServices services = PlatformServices::Headless(data.Path() / "client");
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
        if (beforeRoot) beforeRoot();
        SceneManager::Register(0, "scenes/Root");
        SceneManager::Register(1, "scenes/Menu");
        SceneManager::Register(3, "scenes/Editor");
        ASSERT_TRUE(SceneManager::LoadScene(0));
    }

    // Listens on the given port (0: a free one) and points the client at it.
    void StartServer(uint16_t port = 0) {
        ServerHostSettings settings;
        settings.nakama.host = "127.0.0.1";
        settings.nakama.port = port;
        settings.nakama.serverKey = serverKey;
        settings.nakama.dataDir = data.Path() / "server";
        server = std::make_unique<ServerHost>(app->IoContext());
        std::string error;
        auto bound = server->Start(settings, error);
        ASSERT_TRUE(bound) << error;
        NakamaHub::Settings().port = *bound;
    }

    bool RunUntilMainMenu(double seconds) {
        return app->RunUntil([] { return GameManager::Instance && GameManager::Instance->StartUpFinished(); }, seconds);
    }

    GameManager& Game() { return *GameManager::Instance; }
    UI& Forms() { return *UI::Instance; }
    std::filesystem::path ClientFile(const char* name) { return data.Path() / "client" / name; }

    TempDir data;
    std::string serverKey = "startup-test-key";
    ClientSettings saved;
    std::unique_ptr<Application> app;
    std::unique_ptr<ServerHost> server;
};

std::string Base64Url(const std::string& in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : in) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) out += digits[(value >> (bits -= 6)) & 63];
    }
    if (bits > 0) out += digits[(value << (6 - bits)) & 63];
    return out;
}

// A token that reads well on the client (valid for days) but that the server never signed.
std::string ForgedToken() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return Base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." +
           Base64Url(R"({"uid":"forged-user","usn":"forged","exp":)" + std::to_string(now + 5 * 86400) + "}") + "." +
           Base64Url("not a signature");
}

// The server's configuration with another version and a marker the server's copy lacks.
std::string BuiltInConfig(int version) {
    boost::json::value config = boost::json::parse(AssetResources().LoadText("GameConfig").value());
    config.at("General").at("Version") = version;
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
    app->RunFrame();
    GameObject* info = Forms().FindForm(FormId::Settings)->GetGameObject().Find("Group/SafeArea/Panel/Info");
    ASSERT_TRUE(info);
    EXPECT_NE(info->GetComponent<Label>()->Text().find(": " + username + "\n"), std::string::npos);
    Forms().CloseForm(FormId::Settings);

    // The start button closes the loading screen over the menu; back opens and closes the quit dialog.
    Forms().GetForm<LoadingScreen>(FormId::Loading)->OnStart();
    app->RunFor(1);
    EXPECT_FALSE(Forms().IsFormOpen(FormId::Loading));
    for (bool quitOpen : {true, false}) {
        Input::Enqueue(InputEvent::KeyPressed(Key::Escape));
        app->RunFrame();
        Input::Enqueue(InputEvent::KeyReleased(Key::Escape));
        app->RunFrame();
        EXPECT_EQ(Forms().IsFormOpen(FormId::Quit), quitOpen);
    }
}

TEST_F(StartUpTest, NewerConfigurationAndLocalizationAreDownloadedOnlyWhenTheServerReportsThem) {
    const int serverVersion = 2;  // the bundled server's configuration and localization
    struct Case {
        const char* name;
        int builtInVersion;
        bool downloaded;
    };
    for (const Case& c : {Case{"older built-in copy", serverVersion - 1, true}, Case{"same version", serverVersion, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::filesystem::remove_all(data.Path() / "client");
        std::filesystem::remove_all(data.Path() / "server");
        Launch({{"GameConfig", BuiltInConfig(c.builtInVersion)}});
        StartServer();
        ASSERT_TRUE(RunUntilMainMenu(30));
        EXPECT_EQ(Game().Config->General->Version, serverVersion);
        EXPECT_EQ(Game().Config->General->LevelEditorUnlocksAt == 77, !c.downloaded);
        const auto cached = boost::json::parse(ReadAll(ClientFile(GameManager::ConfigFileName)));
        EXPECT_EQ(cached.at("General").at("LevelEditorUnlocksAt") == 77, !c.downloaded);
        // The shipped localization is older than the server's in both cases.
        EXPECT_EQ(Forms().LocalizationVersion(), serverVersion);
        EXPECT_TRUE(std::filesystem::exists(ClientFile(UI::LocalizationFile)));
    }
}

TEST_F(StartUpTest, AClientStartedBeforeTheServerKeepsTryingAndReachesTheMainMenu) {
    Launch();
    // Find a free port, then leave it closed for the first half minute.
    StartServer();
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
        Coroutine load = Game().LoadScene(index);
        EXPECT_TRUE(load.Step()) << index;
        EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 1) << index;
    }
    Game().LoadEditor();
    app->RunFor(3);
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 3);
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
    EXPECT_NEAR(forward.y, -0.7071068f, 1e-4);
    EXPECT_NEAR(forward.z, 0.7071068f, 1e-4);
}

TEST_F(StartUpTest, AStoredSessionTheServerRefusesIsReplacedByADeviceLoginAndTheCallRepeated) {
    const std::string forged = ForgedToken();
    Launch({}, [&] {
        Platform::Preferences().SetString(NakamaHub::_authTokenKey, forged);
        Platform::Preferences().SetString(NakamaHub::_refreshTokenKey, forged);
    });
    std::vector<std::string> lines;
    const auto subscription = Log::Subscribe([&](LogType, const std::string& line) { lines.push_back(line); });
    StartServer();
    const bool reached = RunUntilMainMenu(30);
    Log::Unsubscribe(subscription);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(Game().Profile);
    // The session was restored as it was stored, and the server's refusal of the sign-in repeated it.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("RpcAsync: sign_in", 0) == 0; }),
              lines.end());
    EXPECT_NE(NakamaHub::Instance->GetUserId(), "forged-user");
    EXPECT_NE(Platform::Preferences().GetString(NakamaHub::_authTokenKey), forged);
}

TEST_F(StartUpTest, ALostConnectionInTheMainMenuShowsTheConnectionPopupUntilItIsBack) {
    Launch();
    StartServer();
    ASSERT_TRUE(RunUntilMainMenu(30));
    const uint16_t port = NakamaHub::Settings().port;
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
