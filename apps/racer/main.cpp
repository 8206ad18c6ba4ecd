// The game client: the engine, the game and, unless told otherwise, the bundled server.
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/racer/Components.hpp"
#include "apps/racer/EditorAutoplay.hpp"
#include "apps/racer/PurchaseAutoplay.hpp"
#include "base/Address.hpp"
#include "base/CommandLine.hpp"
#include "base/Log.hpp"
#include "base/Random.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Time.hpp"
#include "engine/input/Input.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/platform/Window.hpp"
#include "engine/render/DebugGui.hpp"
#include "engine/render/Font.hpp"
#include "engine/render/Graphics.hpp"
#include "engine/services/DesktopNotifications.hpp"
#include "engine/services/HouseAds.hpp"
#include "engine/services/PurchaseSheet.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/PointerEvents.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/MatchController.hpp"
#include "game/race/Bot.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/Player.hpp"
#include "game/services/Ads.hpp"
#include "game/services/IAP.hpp"
#include "game/services/Notifications.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/MatchmakingScreen.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "server/game/ServerHost.hpp"

namespace {
// What the command line asked for, with defaults that stand for an option left out. Parse fills it
// in; main then settles what depends on several options at once, such as the frame count for a
// screenshot, and takes missing keys from the environment.
struct Options {
    bool headless = false;
    // Zero means that --frames was not given. main relies on this to tell a screenshot with a
    // chosen frame from one that needs the default frame or is left to autoplay.
    long long frames = 0;
    std::string dataDir;
    std::string assets;
    std::string screenshot;
    // Either "gl" or "null", as Parse refuses other values. With "null" a window still opens, but
    // graphics gets no backend and the debug console is not installed.
    std::string renderer = "gl";
    std::string fonts;
    bool phoneCutouts = false;
    // Empty: the bundled server runs in-process on a free loopback port.
    std::string server;
    // When empty, main tries RACER_SERVER_KEY, and failing that leaves the key already held in the
    // client settings.
    std::string serverKey;
    // The key the local test store signs its receipts with; the server must check with the same.
    std::string storeKey;
    bool autoplay = false;
    // Autoplay buys the mini shop's pack instead of playing a match.
    bool autoplayPurchase = false;
    // Passed to both Autoplay and PurchaseAutoplay as their limit in seconds.
    double autoplaySeconds = 180;
    // How far autoplay goes: "race" stops once the course is built, "match" plays it all.
    bool autoplayWholeMatch = true;
    // Autoplay goes into the level editor from the main menu (racing first until it unlocks).
    bool autoplayEditor = false;
};

// scheme://host[:port] with http or https; the port defaults to the scheme's; an IPv6 host
// goes in brackets (http://[::1]:7350).
bool ParseServerUrl(const std::string& url, ClientSettings& settings) {
    auto parsed = Address::ParseUrl(url);
    // A URL that does not parse leaves the settings as they were, because the three fields are
    // written after this check.
    if (!parsed) return false;
    settings.scheme = parsed->scheme;
    settings.host = parsed->host;
    settings.port = parsed->port;
    return true;
}

// Plays the game as a player would and prints each step it sees: the loading screen, the start
// button pressed, the main menu with the player's balance, then (unless a screenshot is due, which
// is of the menu) play pressed and the matchmaking: the match joined, the players as they come,
// the course, the race scene that the race session loads, the course built from the spawned pieces,
// the countdown, the rounds played as a player would, the result screen and the way back to the
// main menu with the winnings (or, with --autoplay-to race, up to the course); then it quits. With
// --autoplay-editor it goes into the level editor from the main menu instead, once the profile's
// level has unlocked it (playing matches until then). Gets stuck after the time limit with the
// step it was waiting for.
class Autoplay {
public:
    // With a screenshot file, the picture is taken of the race at the start line.
    Autoplay(double limitSeconds, bool playMatch, std::string screenshot = {}, bool wholeMatch = true,
             bool editor = false)
        : _limit(limitSeconds),
          _deadline(limitSeconds),
          _playMatch(playMatch),
          _wholeMatch(wholeMatch),
          _editorMode(editor),
          _screenshot(std::move(screenshot)) {}

    // Runs once per frame and moves a state machine along. The checks stand in the order of the
    // journey and most fall through, so one frame can pass several steps. The deadline check at
    // the bottom is reached when no branch has returned, which is why a branch that is still
    // waiting normally does not return.
    void Step(Application& app) {
        if (_step == Done) return;
        // The singletons are looked up afresh in each frame, since they may not exist yet early in
        // the run and the race's controller comes and goes with its scene.
        UI* ui = UI::Instance.Get();
        GameManager* game = GameManager::Instance.Get();
        MatchController* match = MatchController::Instance.Get();
        if (_step == WaitLoading && ui && ui->IsFormOpen(FormId::Loading)) {
            Say("loading screen shown");
            _step = WaitStart;
        }
        // A server that refuses the client's key never lets it in: no use waiting for that.
        if (_step == WaitStart && NakamaHub::Instance && NakamaHub::Instance->ServerKeyRefused()) {
            Say("refused: the game server does not accept the client's server key (--server-key or "
                "RACER_SERVER_KEY)");
            _refused = true;
            return Finish(app);
        }
        // Start goes straight to the form's handler, whereas play, claim and return go through
        // UiQuery::Click, which can report that a button cannot be pressed.
        if (_step == WaitStart && game && game->StartUpFinished()) {
            if (auto* loading = ui->GetForm<LoadingScreen>(FormId::Loading)) loading->OnStart();
            Say("start pressed");
            _step = WaitMenu;
        }
        // The main form being open is not enough: the loading form must also be gone and the
        // profile present, because the balance printed next is read from it.
        if (_step == WaitMenu && ui && !ui->IsFormOpen(FormId::Loading) && ui->IsFormOpen(FormId::Main) &&
            game->Profile) {
            const PlayerProfile& p = *game->Profile;
            Say(fmt::format("main menu reached: coins {}, gems {}, level {}", p.Coin, p.Gem,
                            p.Level ? p.Level->Level : 0));
            // Without a match to play the journey ends here, but the application keeps running:
            // Finish gets quit as false and _playMatch is false too. The remaining frames serve
            // the menu screenshot, or the purchase run that waits for Finished().
            if (!_playMatch) return Finish(app, false);
            // Returning here lets the chosen step begin on the next frame, with its own wait until
            // the menu takes input.
            _step = _editorMode ? EditorCheck : PressPlay;
            return;
        }
        if (_step == EditorCheck && ui && MenuInteractable(*ui)) {
            if (EditorAutoplay::Unlocked()) {
                _editor = std::make_unique<EditorAutoplay>(&Autoplay::Say);
                // The deadline is an absolute time since startup, so a new leg must add the limit
                // to the present time. With a limit of 180, an editor reached at second 40 has
                // until second 220.
                _deadline = Time::RealtimeSinceStartup() + _limit;
                _step = EditorPlay;
                return;
            }
            Say(fmt::format("the editor button says \"{}\": level {} plays a match first", EditorLabel(*ui),
                            game->Profile->Level ? game->Profile->Level->Level : 0));
            // Each match it plays on the way, and then the editor, has the whole time limit.
            _deadline = Time::RealtimeSinceStartup() + _limit;
            _step = PressPlay;
            return;
        }
        // A status other than Done or Stuck means the editor run is still going. It then falls
        // through to the deadline check, which asks _editor through Waiting() what it was waiting
        // for.
        if (_step == EditorPlay) {
            const EditorAutoplay::Status status = _editor->Step();
            if (status == EditorAutoplay::Status::Done) return Finish(app, false);
            if (status == EditorAutoplay::Status::Stuck) {
                _stuck = true;
                return Finish(app);
            }
        }
        if (_step == PressPlay && ui && match && MenuInteractable(*ui)) {
            // Read before the click, since the press may change the balance; the line printed
            // below shows the coins on both sides of it.
            const int coins = game->Profile->Coin;
            ClickResult clicked =
                UiQuery::Click(ui->FindForm(FormId::Main)->GetGameObject(), "Group/SafeArea/Play");
            if (clicked != ClickResult::Clicked) {
                Say(std::string("stuck: the play button cannot be pressed (") + ToString(clicked) + ")");
                _stuck = true;
                return Finish(app);
            }
            Say(fmt::format("play pressed: coins {} -> {}", coins, game->Profile->Coin));
            _step = WaitMatchmaking;
            return;
        }
        if (_step == WaitMatchmaking && ui->IsFormOpen(FormId::Matchmaking)) {
            Say("matchmaking screen shown");
            _step = WaitJoin;
        }
        // Once matchmaking has been seen, the main form being open without the matchmaking form
        // means the search was given up, and the notice on the menu may say why. WaitMatchmaking
        // is left out of the list because in that step the main menu is still rightly showing.
        if ((_step == WaitJoin || _step == WaitCourse || _step == WaitRace || _step == WaitCourseBuilt ||
             _step == WaitCountdown || _step == PlayRound || _step == WaitRoundTwo) &&
            ui->IsFormOpen(FormId::Main) && !ui->IsFormOpen(FormId::Matchmaking)) {
            Say("stuck: the search ended in the main menu: " + MenuNotice(*ui));
            _stuck = true;
            return Finish(app);
        }
        if (_step == WaitJoin && match->State() != MatchController::MatchState::None) {
            Say("match joined: " + match->MatchId());
            _step = WaitCourse;
        }
        if (_step == WaitCourse) {
            const size_t players = match->Players().size();
            // Reported when the number changes, not in each frame. The count starts at zero, so an
            // empty list prints nothing.
            if (players != _players) {
                _players = players;
                Say(fmt::format("players {} / {}", players, MatchmakingScreen::MaxPlayers));
            }
            // Both conditions matter: Course dereferences the match data, and the race session is
            // expected to be starting as soon as the state is Start.
            if (match->State() == MatchController::MatchState::Start && match->MatchData()) {
                Say("course: " + Course(*match));
                if (!match->StartingRaceSession()) {
                    Say("stuck: the race session did not start");
                    _stuck = true;
                    return Finish(app);
                }
                _step = WaitRace;
            }
        }
        // Build index 2 is the number under which main registers scenes/Race. Changing the numbers
        // there means changing this one too.
        if (_step == WaitRace && SceneManager::GetActiveScene() &&
            SceneManager::GetActiveScene()->BuildIndex() == 2) {
            Say("race scene loaded");
            _step = WaitCourseBuilt;
        }
        GameStateController* race = GameStateController::Instance.Get();
        // The controller can exist before its course does, so the step waits for a course that is
        // not empty before it lists the pieces and reads the path length.
        if (_step == WaitCourseBuilt && race && !race->GetCourse().Empty()) {
            std::string pieces;
            for (net::NetworkObject* piece : race->Obstacles())
                pieces += (pieces.empty() ? "" : ", ") + piece->GetGameObject().Name();
            Say(fmt::format("course built: {} pieces ({}), {:.0f} long", race->Obstacles().size(), pieces,
                            race->GetCourse().PathLength()));
            // The picture takes precedence over playing on. A course built in frame 900 sets
            // _shotFrame to 930, and the countdown and the rounds are then never entered.
            if (!_screenshot.empty()) {
                _step = TakeScreenshot;
                _shotFrame = Time::FrameCount() + ScreenshotDelayFrames;
                return;
            }
            if (!_wholeMatch) return Finish(app, false);
            if (!race->HasRunnerTemplates()) {
                Say("the race has no runner templates, so nobody reports ready and the countdown cannot "
                    "start");
                return Finish(app, false);
            }
            _step = WaitCountdown;
        }
        // An exact comparison is enough, since Step runs at the end of each frame, and it makes
        // the request happen once.
        if (_step == TakeScreenshot && Time::FrameCount() == _shotFrame) {
            Graphics::RequestScreenshot(_screenshot);
            Say("screenshot of the start line: " + _screenshot);
        }
        // With the request made in frame 930, this is first true in frame 932. Frame 931 is left
        // for the picture to be drawn before the application quits.
        if (_step == TakeScreenshot && Time::FrameCount() > _shotFrame + 1) return Finish(app);
        if (_step == WaitCountdown && race) {
            // Zero is not announced, and a value already printed is skipped, so each number of the
            // countdown gives one line however many frames it lasts.
            if (race->Countdown() > 0 && race->Countdown() != _countdown) {
                _countdown = race->Countdown();
                Say(fmt::format("countdown {}", _countdown));
            }
            if (race->IsRunning()) {
                Say("race running");
                _step = PlayRound;
            }
        }
        // The runner is steered first and the end of the round is checked after, so the last input
        // of a round is always followed by the release below.
        if (_step == PlayRound && race && match) {
            PlayTheRound(*race);
            // The server's end of a round has the place of every runner.
            const MatchController::MatchState racing =
                _round == 1 ? MatchController::MatchState::Round1 : MatchController::MatchState::Round2;
            // The round is over as soon as the match leaves the state that belongs to it, whatever
            // state follows.
            if (match->State() != racing) {
                // Lets go of the screen before steering stops; otherwise the press would stay down
                // through the result screen or into the next countdown.
                Release();
                const auto self = match->Players().find(NakamaHub::Instance->GetUserId());
                // Place 0 stands for a player who is no longer in the list of the match.
                const int rank = self == match->Players().end() ? 0 : self->second.Rank;
                // The first two of round 1 go on. Place 2 in round 1 prints "into round 2" and
                // waits for it, place 3 prints "out" and waits for the result screen, and after
                // round 2 this is false for any place.
                const bool on = _round == 1 && (rank == 1 || rank == 2);
                Say(fmt::format("round {} over: place {}{}", _round, rank,
                                _round == 2 ? ""
                                : on        ? ", into round 2"
                                            : ", out"));
                _step = on ? WaitRoundTwo : WaitResult;
                _round = 2;
                _tenths = 0;
                // Clearing the countdown is what lets WaitRoundTwo tell the new round from the old
                // one, and clearing the tenths lets progress be reported from the start again.
                _countdown = 0;
            }
        }
        if (_step == WaitRoundTwo && race) {
            if (race->Countdown() > 0 && race->Countdown() != _countdown) {
                _countdown = race->Countdown();
                Say(fmt::format("round 2 countdown {}", _countdown));
            }
            // A running race counts as round 2 only after a new countdown value has been seen.
            // Without that condition, a controller still running from round 1 would be taken for
            // the next round.
            if (_countdown > 0 && race->IsRunning()) {
                Say("round 2 running");
                _step = PlayRound;
            }
        }
        // A level-up on the way opens the reward popup over the result screen: claim it.
        if (_step == WaitResult && ui && ui->IsFormOpen(FormId::Reward)) {
            if (UiQuery::Click(ui->FindForm(FormId::Reward)->GetGameObject(), "Group/SafeArea/Frame/Claim") ==
                ClickResult::Clicked)
                Say("level-up reward claimed");
            // Returns whether or not the claim went through, so the return button is not tried
            // while the popup covers the result screen.
            return;
        }
        if (_step == WaitResult && ui && ui->IsFormOpen(FormId::Result)) {
            auto* result = ui->GetForm<ResultScreen>(FormId::Result);
            const ClickResult clicked = UiQuery::Click(result->GetGameObject(), "Group/SafeArea/Return");
            // The click is tried again in each frame until it works, so the outcome is logged when
            // it changes rather than sixty times a second.
            if (clicked != _lastClick) {
                _lastClick = clicked;
                Log::Info("autoplay: the result screen's return button: {}", ToString(clicked));
            }
            if (clicked == ClickResult::Clicked) {
                Say(fmt::format("result screen: +{} coins, +{} gems, level {} ({} xp); return pressed",
                                result->CoinsWon(), result->GemsWon(), result->LevelAfterRace().Level,
                                result->LevelAfterRace().XP));
                _step = WaitMenuAgain;
                return;
            }
        }
        // The result form has to be closed as well, so that the balance is not reported while the
        // result screen is still up.
        if (_step == WaitMenuAgain && ui && game && game->Profile && !ui->IsFormOpen(FormId::Loading) &&
            ui->IsFormOpen(FormId::Main) && !ui->IsFormOpen(FormId::Result)) {
            const PlayerProfile& p = *game->Profile;
            Say(fmt::format("back at the main menu: coins {}, gems {}, level {} ({} xp)", p.Coin, p.Gem,
                            p.Level ? p.Level->Level : 0, p.Level ? p.Level->XP : 0));
            if (_editorMode) {
                // Another match may follow: it starts from a clean slate.
                _step = EditorCheck;
                // These are the values the fields start with. A leftover _round of 2 would make
                // the next match look for the wrong state, and a leftover _tenths would swallow
                // its progress lines. _holding needs no reset, since the end of each round
                // releases the press.
                _round = 1;
                _players = 0;
                _countdown = 0;
                _tenths = 0;
                _lastState = PlayerState::None;
                _lastClick = ClickResult::NotFound;
                return;
            }
            return Finish(app, false);
        }
        // Time since startup goes on whatever the scenes do, so the limit holds across scene
        // loads. The first limit counts from startup and therefore includes loading and signing
        // in.
        if (Time::RealtimeSinceStartup() > _deadline) {
            Say("stuck: " + Waiting());
            _stuck = true;
            Finish(app);
        }
    }
    // Stuck, Refused and Finished exclude each other, and main turns them into the exit code. All
    // three are false when the application ended before the journey did, for example through
    // --frames.
    bool Stuck() const { return _stuck; }
    bool Refused() const { return _refused; }
    bool Finished() const { return _step == Done && !_stuck && !_refused; }

private:
    // Plays as a player would: holds the screen while nothing of an obstacle is just ahead of
    // the runner and lets go when something is, and says how far it got, when it was knocked
    // down and when it finished.
    void PlayTheRound(GameStateController& race) {
        net::NetworkRunner* session = race.Runner();
        net::NetworkObject* own = nullptr;
        // The runner may not have been spawned yet, or may be gone. Nothing is pressed or released
        // then, and the next frame looks again.
        if (!session || !session->TryGetPlayerObject(session->LocalPlayer(), own) || !own) return;
        const Player* runner = own->GetGameObject().GetComponent<Player>();
        if (!runner) return;
        const PlayerState state = runner->CurrentState();
        // Counts whole tenths of the course, so 47.3 percent becomes 4 and prints "progress 40%".
        // Only a new highest tenth is reported, so a runner set back on the course does not repeat
        // earlier lines.
        const int tenths = static_cast<int>(runner->Percentage() / 10);
        if (tenths > _tenths) {
            _tenths = tenths;
            // The tenth step is left unprinted because the finish has its own line below.
            if (tenths < 10) Say(fmt::format("progress {}%", tenths * 10));
        }
        // Compared with the state of the previous frame, so the knock is reported once and not for
        // as long as the runner lies there.
        if (state == PlayerState::Dead && _lastState != PlayerState::Dead)
            Say(fmt::format("knocked down at {:.0f}%", runner->Percentage()));
        if (state == PlayerState::Finish && _lastState != PlayerState::Finish) Say("finished the course");
        // Like a player who has learnt the bots' patience: a moment's pause when put back on the
        // course, and a wait whenever something moves just ahead, before looking again.
        const double now = Time::UnscaledTime();
        // Leaving the Dead state is the moment of being put back. This must come before _lastState
        // is overwritten, or the change could never be seen.
        if (_lastState == PlayerState::Dead && state != PlayerState::Dead)
            _waitUntil = now + Random::Range(Bot::PlacedPauseMin, Bot::PlacedPauseMax);
        _lastState = state;
        // Input is held only in a running race, with a living runner and no pause under way. When
        // one of these fails, the press is let go further down.
        bool hold = race.IsRunning() && state != PlayerState::Dead && now >= _waitUntil;
        if (hold) {
            const Transform& at = own->GetTransform();
            // Looked at only when the runner would otherwise move, so a pause under way is not
            // drawn anew in each frame. When it ends and the way is still blocked, another pause
            // begins. The look-ahead box and the pause ranges are the bots' own.
            if (RunnerRules::HitsObstacle(own->GetGameObject().GetScene(),
                                          Bot::LookAheadBox(at.Position(), at.Rotation()))) {
                _waitUntil = now + Random::Range(Bot::ObstaclePauseMin, Bot::ObstaclePauseMax);
                hold = false;
            }
        }
        // One press event begins a hold and one release ends it, so an event is queued only when
        // the wish changes. _holding still has the previous frame's value here, which Release also
        // reads, so it is updated last.
        if (hold && !_holding) Input::Enqueue(InputEvent::MousePressed(0, {1, 1}));
        if (!hold) Release();
        _holding = hold;
    }
    // Does nothing when no press is down, so it can be called in each frame and again at the end
    // of a round.
    void Release() {
        if (_holding) Input::Enqueue(InputEvent::MouseReleased(0, {1, 1}));
        _holding = false;
    }

    // The steps are compared for equality and never by order. A new one needs a branch in Step and
    // a sentence in Waiting, and perhaps a place in the list that notices an ended search.
    enum StepId {
        WaitLoading,
        WaitStart,
        WaitMenu,
        PressPlay,
        WaitMatchmaking,
        WaitJoin,
        WaitCourse,
        WaitRace,
        WaitCourseBuilt,
        WaitCountdown,
        PlayRound,
        WaitRoundTwo,
        WaitResult,
        WaitMenuAgain,
        EditorCheck,
        EditorPlay,
        TakeScreenshot,
        Done
    };
    // Frames between the course being built and its picture: the camera settles on the start.
    static constexpr int64_t ScreenshotDelayFrames = 30;
    // Flushed after each line because output to a pipe or file is otherwise held back in a buffer,
    // and whoever watches the run would see the steps late. It is static so that its address can
    // be handed to EditorAutoplay.
    static void Say(const std::string& line) {
        std::printf("autoplay: %s\n", line.c_str());
        std::fflush(stdout);
    }
    // Done; quits unless a screenshot still wants its frames.
    void Finish(Application& app, bool quit = true) {
        _step = Done;
        // Passing quit as false keeps the application running only when no match was to be played.
        // In a match run the journey's end always quits, as nothing else is waited for.
        if (quit || _playMatch) app.Quit();
    }
    // An open menu can still be fading in, so openness alone does not tell whether a press would
    // be taken. The fade group on the menu's "Group" object answers that.
    static bool MenuInteractable(const UI& ui) {
        const Form* menu = ui.FindForm(FormId::Main);
        GameObject* group = menu ? menu->GetGameObject().Find("Group") : nullptr;
        return menu && menu->IsOpen() && group && group->GetComponent<FadeGroup>()->Interactable();
    }
    // Takes for granted that the main form exists; Step calls it right after MenuInteractable has
    // found the form.
    static std::string EditorLabel(const UI& ui) {
        GameObject* label = ui.FindForm(FormId::Main)->GetGameObject().Find("Group/SafeArea/Editor/Text");
        return label ? UiQuery::Text(*label) : std::string();
    }
    static std::string MenuNotice(const UI& ui) {
        GameObject* notice = ui.FindForm(FormId::Main)->GetGameObject().Find("Group/SafeArea/Notice/Text");
        // A notice that is hidden may still hold the text of an earlier occasion, so its words
        // count only while it is active in the hierarchy.
        return notice && notice->ActiveInHierarchy() ? UiQuery::Text(*notice) : std::string("(no word why)");
    }
    // Builds a line such as "obstacles 2 0 5, 4 players with 1 bots". The bots are counted from
    // the seats in the start message, the players from the match itself. The caller must have
    // checked that the match data is there.
    static std::string Course(const MatchController& match) {
        std::string text = "obstacles";
        const MatchStartMessage& data = *match.MatchData();
        if (data.Map && data.Map->Obstacles)
            for (int32_t index : *data.Map->Obstacles) text += " " + std::to_string(index);
        int bots = 0;
        if (data.Players)
            for (const MatchPresenceProfile& seat : *data.Players) bots += seat.Bot ? 1 : 0;
        return text + fmt::format(", {} players with {} bots", match.Players().size(), bots);
    }
    // Gives the reason for the "stuck" line by the step that was reached when the time ran out.
    std::string Waiting() const {
        const NakamaHub* hub = NakamaHub::Instance.Get();
        const GameManager* game = GameManager::Instance.Get();
        switch (_step) {
            case WaitLoading:
                return "the loading screen never opened";
            case WaitStart:
                // The checks follow the order in which start-up succeeds: server reached, device
                // signed in, profile loaded, socket connected. The first one that fails is the
                // cause, and the later ones would fail merely as a consequence.
                if (hub && hub->ServerUnreachableSeconds() > 0) return "the game server cannot be reached";
                if (!hub || !hub->IsAuthenticated()) return "the device never signed in to the server";
                if (!game || !game->Profile) return "the sign-in or the profile never completed";
                if (!hub->IsConnected()) return "the realtime socket never connected";
                return "the start button never appeared";
            case WaitMenu:
                return "the main menu never showed after start";
            case PressPlay:
                return "the main menu never took a press of play";
            case WaitMatchmaking:
                return "the matchmaking screen never opened after play (the main menu says: " +
                       MenuNotice(*UI::Instance) + ")";
            case WaitJoin:
                return "no match was joined";
            case WaitCourse:
                return "the course of the match never came";
            case WaitRace:
                return "the race scene never loaded";
            case WaitCourseBuilt:
                return "the course was never built";
            case WaitCountdown:
                return "the race's countdown never ran to the start";
            case PlayRound:
                return "the round never ended";
            case WaitRoundTwo:
                return "round 2 never started";
            case WaitResult:
                return "the result screen never opened or never took a press of return";
            case WaitMenuAgain:
                return "the main menu never came back after the result screen";
            case EditorCheck:
                return "the main menu never took input for the editor";
            case EditorPlay:
                return _editor ? _editor->Waiting() : std::string();
            case TakeScreenshot:
                return "the screenshot was never drawn";
            case Done:
                // Done is listed although it has nothing to wait for. With no default case,
                // compilers that check switches over enums can point out a step that was forgotten
                // here.
                break;
        }
        return "";
    }
    // The length of a leg in seconds, kept so that _deadline can be set again for each further
    // match and for the editor.
    double _limit;
    double _deadline;
    // False when the run ends at the main menu, which is also what allows Finish to leave the
    // application running.
    bool _playMatch;
    bool _wholeMatch;
    bool _editorMode;
    std::unique_ptr<EditorAutoplay> _editor;
    std::string _screenshot;
    int64_t _shotFrame = 0;
    StepId _step = WaitLoading;
    size_t _players = 0;
    int _countdown = 0;
    int _tenths = 0;
    int _round = 1;
    ClickResult _lastClick = ClickResult::NotFound;
    PlayerState _lastState = PlayerState::None;
    bool _holding = false;
    // A time on the unscaled clock, unlike _deadline, which is measured since startup. Until it
    // has passed, PlayTheRound keeps the screen released.
    double _waitUntil = 0;
    bool _stuck = false;
    bool _refused = false;
};

// Reads options from left to right, and a repeated one overwrites the earlier value. Each failure
// logs its reason before false is returned, so main can leave without a message of its own.
bool Parse(int argc, char** argv, Options& o) {
    CommandLine arguments(argc, argv);
    while (std::optional<std::string> option = arguments.Next()) {
        const std::string& a = *option;
        // Owns the text behind the pointer that the lambda below returns. It lives for one turn of
        // the loop, which is long enough because each branch copies or converts the value at once.
        std::optional<std::string> given;
        auto value = [&](const char* name) -> const char* {
            given = arguments.Value();
            if (!given) {
                Log::Error("{} needs a value", name);
                return nullptr;
            }
            return given->c_str();
        };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames") {
            const char* v = value("--frames");
            if (!v) return false;
            char* end = nullptr;
            o.frames = std::strtoll(v, &end, 10);
            // strtoll stops at the first character it cannot use and leaves end there. For "12x"
            // that is the x, so the value is refused instead of being read as 12.
            if (*end || o.frames < 0) {
                Log::Error("--frames takes a whole number");
                return false;
            }
        } else if (a == "--data-dir") {
            const char* v = value("--data-dir");
            if (!v) return false;
            o.dataDir = v;
        } else if (a == "--assets") {
            const char* v = value("--assets");
            if (!v) return false;
            o.assets = v;
        } else if (a == "--screenshot") {
            const char* v = value("--screenshot");
            if (!v) return false;
            o.screenshot = v;
        } else if (a == "--renderer") {
            const char* v = value("--renderer");
            if (!v) return false;
            o.renderer = v;
            if (o.renderer != "gl" && o.renderer != "null") {
                Log::Error("--renderer takes gl or null");
                return false;
            }
        } else if (a == "--fonts") {
            const char* v = value("--fonts");
            if (!v) return false;
            o.fonts = v;
        } else if (a == "--phone-cutouts") {
            o.phoneCutouts = true;
        } else if (a == "--server") {
            const char* v = value("--server");
            if (!v) return false;
            o.server = v;
        } else if (a == "--server-key") {
            const char* v = value("--server-key");
            if (!v) return false;
            o.serverKey = v;
        } else if (a == "--store-key") {
            const char* v = value("--store-key");
            if (!v) return false;
            o.storeKey = v;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--autoplay-purchase") {
            // Buying needs the ordinary autoplay as well, since that is what gets through the
            // loading screen to the main menu.
            o.autoplay = true;
            o.autoplayPurchase = true;
        } else if (a == "--autoplay-to") {
            const char* v = value("--autoplay-to");
            if (!v) return false;
            const std::string to = v;
            if (to != "race" && to != "match") {
                Log::Error("--autoplay-to takes race or match");
                return false;
            }
            // This and --autoplay-editor only shape an autoplay run; neither of them turns one on.
            o.autoplayWholeMatch = to == "match";
        } else if (a == "--autoplay-editor") {
            o.autoplayEditor = true;
        } else if (a == "--autoplay-seconds") {
            const char* v = value("--autoplay-seconds");
            if (!v) return false;
            char* end = nullptr;
            o.autoplaySeconds = std::strtod(v, &end);
            // Written as a negated comparison so that "nan", which strtod accepts, is refused too:
            // a comparison with NaN is false.
            if (*end || !(o.autoplaySeconds > 0)) {
                Log::Error("--autoplay-seconds takes a positive number");
                return false;
            }
        } else if (a == "--help") {
            std::printf(
                "racer [--headless] [--frames N] [--data-dir DIR] [--assets DIR]\n"
                "      [--screenshot FILE.png] [--renderer gl|null] [--fonts DIR] [--phone-cutouts]\n"
                "      [--server http(s)://HOST:PORT] [--server-key KEY] [--store-key KEY] [--autoplay]\n"
                "      [--autoplay-seconds N (how long autoplay waits before it reports being stuck; 180)]\n"
                "      [--autoplay-to race|match (where autoplay stops: the course built, or the whole "
                "match; match)]\n"
                "      [--autoplay-editor (autoplay buys, places and saves obstacles in the level editor; "
                "matches first until it unlocks)]\n"
                "      [--autoplay-purchase (autoplay buys the mini shop's pack on the local test store and "
                "claims it)]\n"
                "autoplay exits 3 when it gets stuck and 4 when the server refuses the client's key.\n");
            // Leaves at once, so options after --help are not read. main has not opened or started
            // anything by this point.
            std::exit(0);
        } else {
            Log::Error("unknown option {}", a);
            return false;
        }
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Exit code 2 stands for a wrong command line throughout main, and 1 for something that failed
    // to start or a picture that was not made.
    if (!Parse(argc, argv, options)) return 2;
    // Both folders are set before the window, the application and the first scene, so that
    // whatever loads assets or fonts later finds them in place.
    if (!options.assets.empty()) Assets::SetRoot(options.assets);
    if (!options.fonts.empty()) Fonts::SetFolder(options.fonts);
    if (!options.screenshot.empty() && options.headless) {
        Log::Error("--screenshot needs the window; leave out --headless");
        return 2;
    }
    // A screenshot is of the last of N frames; without --frames it is the 120th (two seconds),
    // except that autoplay without --frames takes it of the race at the start line.
    const bool raceScreenshot = options.autoplay && !options.screenshot.empty() && options.frames == 0;
    // With --screenshot alone the run gets 120 frames. With --autoplay added and no --frames, the
    // count stays 0 and Autoplay picks the moment. With --autoplay and --frames 600, the picture
    // is of frame 600 and autoplay stops at the menu.
    if (!options.screenshot.empty() && options.frames == 0 && !raceScreenshot) options.frames = 120;
    std::filesystem::path dataDir = options.dataDir.empty() ? PlatformServices::DefaultDataFolder()
                                                            : std::filesystem::path(options.dataDir);

    // The window comes first: it is the platform's screen and must outlive the application.
    std::unique_ptr<Window> window;
    if (!options.headless) {
        WindowOptions windowOptions;
        if (options.phoneCutouts) windowOptions.safeArea = SafeAreaInsets::Phone();
        // Without a display a screenshot can still be drawn offscreen; a game to play cannot.
        windowOptions.allowOffscreen = !options.screenshot.empty();
        std::string error;
        window = Window::Open(windowOptions, &error);
        if (!window) {
            Log::Error("racer: {}; --headless runs without a window", error);
            return 1;
        }
    }

    // The application is given a pointer to this clock, so the clock is declared first and
    // destroyed after it.
    SteadyClock clock;
    ApplicationOptions appOptions;
    appOptions.clock = &clock;
    PlatformServices services =
        options.headless ? PlatformServices::Headless(dataDir) : PlatformServices::Desktop(dataDir);
    // The window's screen has to replace the one from the desktop services here, because the
    // services are moved into the application on the next line.
    if (window) services.screen = window->CreateScreen();
    Application app(std::move(services), appOptions);

    // The server: the one named, or the bundled one in-process on a free loopback port with its
    // data folder beside the client's. It runs on the application's I/O, polled every frame.
    ClientSettings& client = NakamaHub::Settings();
    // The key may come from the environment, which keeps it out of the process list.
    if (options.serverKey.empty()) {
        // The command line wins over the environment. A variable that is set but empty counts as
        // not set.
        if (const char* key = std::getenv("RACER_SERVER_KEY"); key && *key) options.serverKey = key;
    }
    if (options.storeKey.empty()) {
        const char* key = std::getenv("RACER_STORE_KEY");
        options.storeKey = key && *key ? key : ServerHostSettings::DefaultStoreKey;
    }
    // Desktop purchases go through the local test store: a dialog in the window, a sheet that
    // buys headless (nobody could answer a dialog there).
    const bool headless = options.headless;
    IAP::UseLocalTestStore(dataDir, options.storeKey, [headless]() -> std::shared_ptr<store::PurchaseSheet> {
        if (headless) return std::make_shared<store::ScriptedSheet>(store::SheetChoice::Buy);
        return std::make_shared<store::WindowSheet>();
    });
    // Declared after the application so that it is destroyed first: the server runs on the
    // application's I/O context, which must still exist when the server goes away.
    std::unique_ptr<ServerHost> server;
    if (!options.server.empty()) {
        if (!ParseServerUrl(options.server, client)) {
            Log::Error("--server takes http://HOST:PORT or https://HOST:PORT");
            return 2;
        }
        // Over plain http the keys and the player's session would cross the network unencrypted.
        // On the loopback interface they do not leave the machine.
        if (client.scheme == "http" && !ServerHost::IsLoopback(client.host)) {
            Log::Error("--server: plain http is for a server on this machine; use https for {}", client.host);
            return 2;
        }
        if (!options.serverKey.empty()) client.serverKey = options.serverKey;
    } else {
        if (!options.serverKey.empty()) client.serverKey = options.serverKey;
        ServerHostSettings serverSettings;
        serverSettings.nakama.host = "127.0.0.1";
        // Port 0 lets the system choose a free port, so several clients can run side by side. The
        // number actually chosen comes back from Start.
        serverSettings.nakama.port = 0;
        // The client's key must be settled before this line, as both sides take the same one; a
        // server with another key would refuse the client.
        serverSettings.nakama.serverKey = client.serverKey;
        serverSettings.storeKey = options.storeKey;
        std::filesystem::path clientData = std::filesystem::absolute(dataDir).lexically_normal();
        // A trailing slash leaves the path without a last name. "/tmp/racer/" is cut to
        // "/tmp/racer" here and yields "/tmp/racer-server". Without this step the result would be
        // "/tmp/racer/-server", inside the client's own folder.
        if (clientData.filename().empty()) clientData = clientData.parent_path();
        serverSettings.nakama.dataDir =
            clientData.parent_path() / (clientData.filename().string() + "-server");
        server = std::make_unique<ServerHost>(app.IoContext());
        std::string error;
        auto port = server->Start(serverSettings, error);
        if (!port) {
            Log::Error("racer: the bundled server did not start: {}", error);
            return 1;
        }
        // The client's address can be filled in only now, since the port is known once the server
        // has started. This must be done before the first scene is loaded and the game begins to
        // connect.
        client.scheme = "http";
        client.host = "127.0.0.1";
        client.port = *port;
        client.relayPort = server->RelayPort();
        Log::Info("racer: bundled server on 127.0.0.1:{} with data in {}", *port,
                  serverSettings.nakama.dataDir.string());
    }
    // Input reads the window's events, and the UI takes the pointer from input.
    Input::Install();
    PointerEvents::ListenToInput();
    if (window) {
        Input::Attach(*window);
        std::unique_ptr<IRenderBackend> backend;
        if (options.renderer == "gl") {
            std::string error;
            backend = CreateGlRenderBackend(&error);
            if (!backend) {
                Log::Error("racer: {}", error);
                return 1;
            }
        }
        // Must be noted before the next line, because moving the backend away leaves the pointer
        // null.
        const bool draws = backend != nullptr;
        Graphics::Install(std::move(backend), window.get());
        // The debug console draws with Dear ImGui over the game.
        if (draws) DebugGui::Install(*window);
    } else {
        Graphics::Install(nullptr);
    }
    if (!options.screenshot.empty() && !raceScreenshot) {
        // The frame number and file name are copied into the hook, which then holds its own values
        // for as long as the application keeps it. The race picture has no hook here because
        // Autoplay requests it.
        const long long last = options.frames;
        const std::string file = options.screenshot;
        app.AddHook(FrameStage::PlatformEvents, [last, file] {
            if (Time::FrameCount() == last) Graphics::RequestScreenshot(file);
        });
    }
    // The desktop's platform services: reminders through the session's notification server
    // (none headless, where focus never changes), and house advertisements drawn in the window
    // (played through at once headless).
    const bool windowed = window != nullptr;
    if (windowed)
        Notifications::UseService(
            [] { return std::make_unique<notifications::DesktopNotifications>("Racer"); });
    Ads::UseService([windowed] {
        ads::HouseAdsOptions houseAds;
        houseAds.window = windowed;
        return std::make_shared<ads::HouseAds>(houseAds);
    });
    RegisterRacerComponents();
    // The numbers are the build indices that LoadScene and Autoplay use. Registration comes before
    // the first LoadScene, which looks up index 0.
    SceneManager::Register(0, "scenes/Root");
    SceneManager::Register(1, "scenes/Menu");
    SceneManager::Register(2, "scenes/Race");
    SceneManager::Register(3, "scenes/Editor");
    std::unique_ptr<Autoplay> autoplay;
    if (options.autoplay) {
        autoplay = std::make_unique<Autoplay>(
            options.autoplaySeconds,
            (options.screenshot.empty() || raceScreenshot) && !options.autoplayPurchase,
            raceScreenshot ? options.screenshot : std::string(), options.autoplayWholeMatch,
            options.autoplayEditor);
        // The hook refers to the local pointer, which stays in scope until after Run has returned.
        // Running at the end of the frame lets Step see the state that the frame has produced.
        app.AddHook(FrameStage::EndOfFrame, [&app, &autoplay] { autoplay->Step(app); });
    }
    std::unique_ptr<PurchaseAutoplay> purchase;
    if (options.autoplayPurchase) {
        purchase = std::make_unique<PurchaseAutoplay>(options.autoplaySeconds,
                                                      [&autoplay] { return autoplay->Finished(); });
        app.AddHook(FrameStage::EndOfFrame, [&app, &purchase] { purchase->Step(app); });
    }
    // Comes after the server, input, graphics, services and hooks are set up, so the first scene
    // finds them ready.
    if (!SceneManager::LoadScene(0)) return 1;
    Log::Info("racer {} started{}", RACER_VERSION, options.headless ? " (headless)" : "");
    app.Run(options.frames);
    Log::Info("racer: ran {} frames", Time::FrameCount());
    // Comes before the autoplay results, so a requested picture that is missing from disk gives 1
    // whatever autoplay reports.
    if (!options.screenshot.empty() && !std::filesystem::exists(options.screenshot)) return 1;
    // Checked ahead of the purchase and the journey, since a refusal leaves both unfinished and
    // would otherwise be reported as 3.
    if (autoplay && autoplay->Refused()) return 4;
    if (purchase && !purchase->Finished()) {
        if (!purchase->Stuck()) std::printf("autoplay: stopped before the purchase was claimed\n");
        return 3;
    }
    if (autoplay && !autoplay->Finished()) {
        // A stuck run has already printed what it was waiting for. This line covers a run that
        // simply ended early, for example because its frames were used up.
        if (!autoplay->Stuck()) std::printf("autoplay: stopped before it was done\n");
        return 3;
    }
    return 0;
}
