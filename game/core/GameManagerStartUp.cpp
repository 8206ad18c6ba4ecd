// The start-up of the client: configuration, the server session, sign-in, the player's data and
// the main menu; scene loading, the connection watchdog and the back key.
#include <memory>
#include <optional>
#include <string>

#include "base/Log.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/input/Input.hpp"
#include "engine/tween/Tweens.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/core/Retry.hpp"
#include "game/services/Analytics.hpp"
#include "game/services/IAP.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/MatchmakingScreen.hpp"

namespace {
// The last argument of every RetryUntilTaken call here, so the server requests of the start-up and
// the editor share one setting.
constexpr float RetrySeconds = 5.0f;
// Waited after the loading screen opens, before anything behind it changes, and again before it
// closes.
constexpr float FormFadeSeconds = 0.5f;
// Build indexes for LoadScene, which ignores 0 and below. Classes called MenuScene and EditorScene
// exist as well; including their headers here would make the plain names ambiguous.
constexpr int MenuScene = 1;
constexpr int EditorScene = 3;
// How long the server may stay silent before the loading screen says it cannot be reached.
constexpr double UnreachableNoticeSeconds = 4.0;

std::string StoredLanguage() { return Platform::Preferences().GetString("language", "en"); }

// An envelope whose verdict is Ok.
template <class T>
bool IsOk(const CallResult<T>& response) {
    // The result is tested before the arrow reads the envelope, as a failed call has none. False
    // therefore means either no answer or a refusal; callers that treat these differently test the
    // response itself first.
    return response && response->StatusCode == ResponseCode::Ok;
}

// Does nothing when the form is missing, but UI::Instance is used unchecked, here and in the
// helpers below. They may only run once Start has found a UI.
void UpdateLoadingButton(bool interactable) {
    if (auto* loading = UI::Instance->GetForm<LoadingScreen>(FormId::Loading))
        loading->UpdateButton(interactable);
}

void ShowLoadingNotice(const std::string& textKey) {
    if (auto* loading = UI::Instance->GetForm<LoadingScreen>(FormId::Loading)) loading->ShowNotice(textKey);
}

void UpdateMenuCurrencies() {
    if (auto* menu = UI::Instance->GetForm<MainMenu>(FormId::Main)) menu->UpdateCurrencies();
}
}  // namespace

// The order matters: the configuration comes first because SignIn reads Config->General unchecked,
// and the UI and the hub are initialised before the coroutines that open forms and authenticate.
void GameManager::Start() {
    // A GameManager on its own (a form's test bench) holds data only.
    if (!UI::Instance || !NakamaHub::Instance) {
        Log::Warning("GameManager: no UI or NakamaHub beside it; the start-up does not run");
        return;
    }
    LoadGameConfig();
    Analytics::Init();
    Tweens::Init();
    UI::Instance->Init(StoredLanguage());
    NakamaHub::Instance->Init();
    StartCoroutine(CheckConnection());
    StartCoroutine(StartUp());
}

// One press does one thing. Quit is tested before Main because the dialog opens over the menu and
// both are then open; the other way round, a second press would never close it.
void GameManager::Update() {
    if (!Input::BackKeyDown() || !UI::Instance) return;
    UI& ui = *UI::Instance;
    if (ui.IsFormOpen(FormId::Quit)) {
        ui.CloseForm(FormId::Quit);
    } else if (ui.IsFormOpen(FormId::Main)) {
        ui.OpenForm(FormId::Quit);
    } else if (auto* matchmaking = ui.GetForm<MatchmakingScreen>(FormId::Matchmaking);
               matchmaking && matchmaking->IsOpen()) {
        // Back from the search is its cancel button.
        matchmaking->OnCancel();
    }
}

// Acts on changes only: once-a-second readings of online, offline, offline, online open the popup
// once and close it once. A missing hub counts as online, and the loop has no end of its own.
Coroutine GameManager::CheckConnection() {
    const WaitForSecondsRealtime second{1.0f};
    for (;;) {
        co_await second;
        const bool offline = NakamaHub::Instance && NakamaHub::Instance->IsOffline();
        if (offline == _offline) continue;
        _offline = offline;
        if (offline) {
            if (auto* popup = UI::Instance->GetForm<ErrorPopup>(FormId::Error))
                popup->Prepare(ErrorPopupMode::Connection);
            UI::Instance->OpenForm(FormId::Error);
        } else {
            UI::Instance->CloseForm(FormId::Error);
        }
    }
}

// Neither wait on the hub has a time limit, so a silent server holds the sequence here while
// ShowServerProblems, started beside it, informs the player.
Coroutine GameManager::StartUp() {
    UI::Instance->OpenForm(FormId::Loading);
    StartCoroutine(ShowServerProblems());
    // The task's own result is dropped; success is seen by polling IsAuthenticated, which also
    // catches a login that succeeds in a later attempt.
    NakamaHub::Instance->AuthenticateAsync(true).Forget();
    const WaitUntil authenticated{
        [] { return NakamaHub::Instance && NakamaHub::Instance->IsAuthenticated(); }};
    co_await authenticated;
    Coroutine signIn = SignIn();
    co_await std::move(signIn);
    Coroutine menu = LoadScene(MenuScene);
    co_await std::move(menu);
    UpdateMenuCurrencies();
    UI::Instance->OpenForm(FormId::Main);
    const WaitUntil connected{[] { return NakamaHub::Instance && NakamaHub::Instance->IsConnected(); }};
    // The menu is already open at this point, but the loading form has not been closed; its button
    // is enabled only when the socket is connected too.
    co_await connected;
    UpdateLoadingButton(true);
    _startUpFinished = true;
}

Coroutine GameManager::ShowServerProblems() {
    const WaitForSecondsRealtime check{0.5f};
    while (!_startUpFinished) {
        const NakamaHub* hub = NakamaHub::Instance.Get();
        std::string notice;
        // The notice is worked out anew on each pass, and a refused key takes precedence over
        // silence. With checks every 0.5 seconds, a server silent for 3.8 seconds gives no notice
        // yet, and the next check at about 4.3 does.
        if (hub && hub->ServerKeyRefused()) {
            notice = "loading_server_key_refused";
        } else if (hub && hub->ServerUnreachableSeconds() >= UnreachableNoticeSeconds) {
            notice = "loading_server_unreachable";
        }
        ShowLoadingNotice(notice);
        co_await check;
    }
    // The flag may be set while the loop sleeps after showing a notice, so one more call follows
    // the loop.
    ShowLoadingNotice("");
}

// The steps run strictly one after another, and each request must end before the next begins.
// LoadScene for the menu follows only when all of them are through.
Coroutine GameManager::SignIn() {
    const std::string language = StoredLanguage();
    std::optional<SignInResponse> signIn;
    // The lambda writes to the local signIn by reference, which holds because this coroutine
    // awaits the call before leaving. Done is returned only after signIn is filled, so it can be
    // dereferenced below without a check.
    Coroutine call = RetryUntilTaken(
        "sign_in",
        [language] {
            // Built inside the lambda because it is moved into the call; a request shared between
            // attempts would be moved from after the first.
            SignInRequest request;
            request.ClientStore = ClientStore::GOOGLE_PLAY;
            request.ClientVersion = Platform::Version();
            request.Language = language;
            return MetaHub::SignIn(std::move(request));
        },
        [&signIn](CallResult<SignInResponse>& response) {
            if (!IsOk(response) || !response->Data) return Retry::Again;
            signIn = *response->Data;
            return Retry::Done;
        },
        RetrySeconds);
    co_await std::move(call);
    // Strictly less: with version 7 here, a server naming 7 or 6 causes no download and one naming
    // 8 does.
    if (Config->General->Version < signIn->ConfigVersion) {
        Coroutine download = DownloadGameConfig();
        co_await std::move(download);
    }
    if (UI::Instance->LocalizationVersion() < signIn->LocalizationVersion) {
        Coroutine download = DownloadLocalization();
        co_await std::move(download);
    }
    // Once the configuration is current: the store registers the packs it names.
    if (IAP::Instance) IAP::Instance->Init();
    Coroutine profile = GetPlayerProfile();
    co_await std::move(profile);
    Coroutine obstacles = GetPlayerObstacles();
    co_await std::move(obstacles);
}

// Not a coroutine itself: it returns the one RetryUntilTaken makes, and the lambda's captured this
// must outlive that.
Coroutine GameManager::DownloadGameConfig() {
    return RetryUntilTaken(
        "get_config", &MetaHub::GetGameConfig,
        [this](CallResult<std::string>& response) {
            if (IsOk(response) && response->Data) {
                // Saved first, since LoadGameConfig reads the text back from the cache file rather
                // than taking it from here. It falls back to the built-in configuration if the
                // text cannot be read, and renews the update verdict.
                SaveGameConfig(*response->Data);
                LoadGameConfig();
                return Retry::Done;
            }
            // A server that says Ok and sends nothing would keep the player out for good.
            if (IsOk(response)) {
                Log::Warning("get_config: the answer holds no configuration; the current one stays");
                return Retry::Done;
            }
            return Retry::Again;
        },
        RetrySeconds);
}

Coroutine GameManager::DownloadLocalization() {
    return RetryUntilTaken(
        "get_localization", &MetaHub::GetLocalization,
        [](CallResult<std::string>& response) {
            if (IsOk(response) && response->Data) {
                UI::Instance->SaveLocalization(*response->Data);
                UI::Instance->ChangeLanguage(StoredLanguage());
                return Retry::Done;
            }
            if (IsOk(response)) {
                Log::Warning("get_localization: the answer holds no localization; the current one stays");
                return Retry::Done;
            }
            return Retry::Again;
        },
        RetrySeconds);
}

Coroutine GameManager::GetPlayerProfile() {
    return RetryUntilTaken(
        "get_player_profile", &MetaHub::GetPlayerProfile,
        [this](CallResult<PlayerProfile>& response) {
            // An Ok answer without a profile is no profile: the screens read it unchecked.
            if (!IsOk(response) || !response->Data) return Retry::Again;
            Profile = response->Data;
            return Retry::Done;
        },
        RetrySeconds);
}

// The obstacles and the map end on any envelope; only an Ok one with data is kept.
Coroutine GameManager::GetPlayerObstacles() {
    return RetryUntilTaken(
        "get_profile_map", &MetaHub::GetPlayerObstacles,
        [this](CallResult<PlayerObstacles>& response) {
            if (!response) return Retry::Again;
            if (IsOk(response) && response->Data) OwnedObstacles = response->Data->Convert();
            return Retry::Done;
        },
        RetrySeconds);
}

Coroutine GameManager::GetGameMap() {
    return RetryUntilTaken(
        "get_game_map", &MetaHub::GetGameMap,
        [this](CallResult<PlayerGameMap>& response) {
            if (!response) return Retry::Again;
            // A refusal leaves GameMap as it was, which is null if no map has been fetched before,
            // and the editor still opens.
            if (IsOk(response) && response->Data) GameMap = response->Data;
            return Retry::Done;
        },
        RetrySeconds);
}

Coroutine GameManager::LoadScene(int sceneIndex) {
    if (sceneIndex <= 0) co_return;
    const NextFrame frame;
    while (_waitForLoading) co_await frame;
    _waitForLoading = true;
    Scene* active = SceneManager::GetActiveScene();
    // Index 0 is left loaded: it is the root scene, where this GameManager lives.
    if (active && active->BuildIndex() != 0) {
        // An unload fails only when the scene is gone already, so its index is kept here.
        const int activeIndex = active->BuildIndex();
        AsyncOperation unload = SceneManager::UnloadSceneAsync(activeIndex);
        co_await unload;
        if (unload.Failed())
            Log::Error("GameManager: unloading scene {} failed: {}", activeIndex, unload.Error());
    }
    AsyncOperation load = SceneManager::LoadSceneAsync(sceneIndex);
    co_await load;
    if (load.Failed()) Log::Error("GameManager: loading scene {} failed: {}", sceneIndex, load.Error());
    if (Scene* loaded = SceneManager::GetSceneByBuildIndex(sceneIndex)) SceneManager::SetActiveScene(loaded);
    // Reached after a failed unload or load too, since those are only logged; otherwise later
    // loads would wait for ever.
    _waitForLoading = false;
}

void GameManager::LoadMainMenu(bool replay) { StartCoroutine(LoadMenuScene(replay)); }

void GameManager::LoadEditor() { StartCoroutine(LoadEditorScene()); }

Coroutine GameManager::LoadMenuScene(bool replay) {
    UpdateMenuCurrencies();
    // The button is disabled because this sequence closes the loading screen itself.
    UpdateLoadingButton(false);
    UI::Instance->OpenForm(FormId::Loading);
    const WaitForSeconds fade{FormFadeSeconds};
    co_await fade;
    UI::Instance->CloseAllForms(FormId::Loading);
    Coroutine load = LoadScene(MenuScene);
    co_await std::move(load);
    UI::Instance->OpenForm(FormId::Main);
    co_await fade;
    UI::Instance->CloseForm(FormId::Loading);
    // Comes last, so that play is triggered on an open menu with the loading screen already told
    // to close.
    if (replay) {
        if (auto* menu = UI::Instance->GetForm<MainMenu>(FormId::Main)) menu->OnPlay();
    }
}

Coroutine GameManager::LoadEditorScene() {
    UpdateLoadingButton(false);
    UI::Instance->OpenForm(FormId::Loading);
    const WaitForSeconds fade{FormFadeSeconds};
    co_await fade;
    UI::Instance->CloseForm(FormId::Main);
    // Fetched on every opening and awaited before the scene loads, so GameMap is settled by then.
    // Without an answer the request repeats and the loading screen stays up.
    Coroutine map = GetGameMap();
    co_await std::move(map);
    Coroutine load = LoadScene(EditorScene);
    co_await std::move(load);
    UI::Instance->OpenForm(FormId::Editor);
    co_await fade;
    UI::Instance->CloseForm(FormId::Loading);
}
