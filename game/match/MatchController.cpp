/*
 * Runs a player's match from search to result screen as a small state machine, driven by two
 * awaited calls (find, then join) and by socket messages that arrive as events. The server's
 * messages move the state on from preparation to end, and most of them are also passed to the race
 * object that belongs to the current session. Control can change hands at every await, so the
 * search and the session start remember the value of _clears and give up when it has moved. Clear
 * forgets the match data alone; the race session and the entry fee are settled separately, by
 * ShutdownRunner and GiveBackEntryFee. LeaveMatch joins these steps, and their order inside it
 * matters.
 */
#include "game/match/MatchController.hpp"

#include <algorithm>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/json/Json.hpp"
#include "engine/nakama/NakamaRecords.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/match/CustomNetworkSceneManager.hpp"
#include "game/match/NetworkObjectPoolDefault.hpp"
#include "game/match/NetworkPrefabs.hpp"
#include "game/match/PlayerInput.hpp"
#include "game/race/GameStateController.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/HUD.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/ResultScreen.hpp"

namespace {
constexpr const char* StateEvent = "match:state";
constexpr const char* PresenceEvent = "match:presence";
constexpr const char* MatchmakingEvent = "matchmaking:state";
// The device's screen sleep: never while a match runs, as the device's setting says otherwise.
constexpr int NeverSleep = -1;
constexpr int SystemSleepSetting = -2;
// Colour 0 is set aside for the local user, which leaves 1 to 3 for the other participants.
constexpr int ColorCount = 4;

std::string LocalUserId() { return NakamaHub::Instance ? NakamaHub::Instance->GetUserId() : std::string(); }

// Points into the record's own string, so the result is good only while that record lives
// unchanged. Null for a seat without a profile or user id; callers skip such seats.
const std::string* UserIdOf(const MatchPresenceProfile& player) {
    return player.Profile && player.Profile->UserId ? &*player.Profile->UserId : nullptr;
}

MainMenu* Menu() { return UI::Instance ? UI::Instance->GetForm<MainMenu>(FormId::Main) : nullptr; }

// A payload that does not read as its record ends the handling of its message.
template <class T>
std::shared_ptr<T> ReadMessage(int64_t opCode, const std::string& text) {
    // Two ways to fail: the text does not parse, or it parses but yields no record. Both end in
    // null, so callers need a single check.
    auto read = json::Read<T>(text);
    if (read && *read) return std::move(read).Value();
    Log::Warning("ReceivedMatchState, unreadable message ({}): {}", opCode,
                 read ? std::string("not an object") : read.Error());
    return nullptr;
}
}  // namespace

void MatchController::Awake() {
    _matchId.clear();
    _matchData.reset();
    _players.clear();
    _state = MatchState::None;
    _timer = 0;
    Instance = this;
}

// A controller that woke later has already put itself in Instance; the check keeps the older one
// from wiping it on its way out.
void MatchController::OnDestroy() {
    if (Instance.Get() == this) Instance.Reset();
}

// The callback types must match what the events carry: match id, op code and payload text for the
// state event, one record for the presence event. OnDisable names the same methods, so the two
// change together.
void MatchController::OnEnable() {
    EventManager::Subscribe(
        StateEvent, Callback<std::string, int64_t, std::string>(this, &MatchController::ReceivedMatchState));
    EventManager::Subscribe(PresenceEvent,
                            Callback<MatchPresenceEvent>(this, &MatchController::ReceivedMatchPresence));
}

void MatchController::OnDisable() {
    if (EventManager::Has(StateEvent))
        EventManager::Unsubscribe(StateEvent, Callback<std::string, int64_t, std::string>(
                                                  this, &MatchController::ReceivedMatchState));
    if (EventManager::Has(PresenceEvent))
        EventManager::Unsubscribe(
            PresenceEvent, Callback<MatchPresenceEvent>(this, &MatchController::ReceivedMatchPresence));
}

Color MatchController::GetColor(int colorIndex) const {
    // With four authored colours, -1 and 4 both give white.
    if (colorIndex < 0 || colorIndex >= static_cast<int>(Colors.size())) return Color::White();
    return Colors[static_cast<size_t>(colorIndex)];
}

// Charges nothing itself; it only notes the price, so that a failed or abandoned search can give
// it back. The result is false both for a failure, which FailSearch has shown to the player, and
// for a search that was overtaken, which ends silently.
Task<bool> MatchController::FindMatch() {
    // Forgetting the match tells the screens that the search starts afresh.
    Clear();
    // Taken after Clear, which itself raises the count. Taken before, the search would look
    // overtaken at its first check.
    const uint64_t clears = _clears;
    ++_searches;
    // What the main menu has just charged; a price in anything but coins or gems charged nothing.
    _entryFee.reset();
    // The price is copied, so the refund equals what was noted here even if the configuration
    // changes during the search.
    if (GameManager* game = GameManager::Instance.Get(); game && game->Config && game->Config->General) {
        const Resource* cost = game->Config->General->MatchCost.get();
        if (cost && (cost->Id == ResourceId::Coin || cost->Id == ResourceId::Gem)) _entryFee = *cost;
    }

    Task<CallResult<FindMatchResponse>> call = MetaHub::FindMatch();
    CallResult<FindMatchResponse> answer = co_await call;
    // Left, paused or searched anew meanwhile: whoever forgot the match took the player on.
    if (_clears != clears) co_return false;
    if (!answer || answer->StatusCode != ResponseCode::Ok || !answer->Data || !answer->Data->MatchId ||
        answer->Data->MatchId->empty()) {
        // A refused price travels as an empty notice, which FailSearch turns into the menu's
        // cannot-pay message, and it asks for a fresh profile too.
        const bool cannotPay = answer && (answer->StatusCode == ResponseCode::NotEnoughCoin ||
                                          answer->StatusCode == ResponseCode::NotEnoughGem);
        co_return FailSearch(cannotPay ? std::string() : FailedNotice, cannotPay);
    }

    // Set before the join is sent: presence and state messages are dropped unless their match id
    // equals this one, and they may arrive ahead of the join's answer.
    _matchId = *answer->Data->MatchId;
    if (!NakamaHub::Instance) co_return FailSearch(FailedNotice, false);
    Task<NakamaResult<NakamaMatch>> join = NakamaHub::Instance->JoinMatchAsync(_matchId);
    NakamaResult<NakamaMatch> joined = co_await join;
    // The id comes from the join's answer, because _matchId is by now empty or belongs to a newer
    // search. LeaveMatch could not tell the server itself, as the state was still None when the
    // match was forgotten.
    if (_clears != clears) {
        // The server seated the player meanwhile; it hears that the player went.
        if (joined && NakamaHub::Instance) NakamaHub::Instance->LeaveMatchAsync(joined->matchId).Forget();
        co_return false;
    }
    if (!joined) co_return FailSearch(FailedNotice, false);

    // The preparation may have come with the join, before its answer: the match is then past
    // matchmaking already and needs no timer.
    if (_state == MatchState::None) {
        _state = MatchState::Matchmaking;
        Platform::Screen().SetSleepTimeout(NeverSleep);
        const GameManager* game = GameManager::Instance.Get();
        const int preparation = game && game->Config && game->Config->General
                                    ? game->Config->General->MatchPhasePreparationLength
                                    : 0;
        // A preparation phase of 10 seconds gives 10 + 20 = 30. Without a configuration the 20
        // seconds of grace remain, so the timer is still above zero and Update counts it down.
        _timer = static_cast<float>(preparation) + PreparationGraceSeconds;
    }
    // The answer lists the others present; this player is one too, whatever order the server's
    // presence events come in.
    std::vector<UserPresence> present = joined->presences;
    present.push_back(joined->self);
    // Past matchmaking, the preparation message has already decided who takes part, and
    // AssignColorForAll has entered them.
    if (_state == MatchState::Matchmaking) ApplyJoinsAndLeaves(present, {});
    co_return true;
}

// Returns false in every case, so that FindMatch can end with it in one statement. The menu is
// opened before the message is handed to it.
bool MatchController::FailSearch(const std::string& notice, bool refreshProfile) {
    _matchId.clear();
    if (UI::Instance) {
        UI::Instance->CloseForm(FormId::Matchmaking);
        UI::Instance->OpenForm(FormId::Main);
    }
    // Comes before the profile refresh: the server's answer then replaces the credited balance,
    // where the other order could add the fee on top of the server's figure.
    GiveBackEntryFee();
    if (MainMenu* menu = Menu()) {
        if (notice.empty())
            menu->ShowCannotPay();
        else
            menu->ShowNotice(notice);
    }
    // The server refused the price: its balance is the one to show.
    if (refreshProfile) RefreshProfile().Forget();
    return false;
}

// On a failed call the cached profile stays as it is. The game manager and the menu are looked up
// after the wait, since either may have gone meanwhile.
Task<void> MatchController::RefreshProfile() {
    Task<CallResult<PlayerProfile>> call = MetaHub::GetPlayerProfile();
    CallResult<PlayerProfile> answer = co_await call;
    if (!answer || answer->StatusCode != ResponseCode::Ok || !answer->Data) co_return;
    if (GameManager* game = GameManager::Instance.Get()) game->Profile = answer->Data;
    if (MainMenu* menu = Menu()) menu->UpdateCurrencies();
}

// Works once per charge: the fee is emptied before it is credited, so a second call, from another
// way out of the same match, adds nothing.
void MatchController::GiveBackEntryFee() {
    if (!_entryFee) return;
    const Resource fee = *_entryFee;
    _entryFee.reset();
    if (GameManager* game = GameManager::Instance.Get()) game->AddCurrency(fee);
    if (MainMenu* menu = Menu()) menu->UpdateCurrencies();
}

void MatchController::ReturnToMainMenu(const std::string& notice) {
    if (!UI::Instance) return;
    UI::Instance->CloseForm(FormId::Matchmaking);
    UI::Instance->OpenForm(FormId::Main);
    if (MainMenu* menu = Menu()) menu->ShowNotice(notice);
}

// Failure is not reported back to the caller; a message sent without a match or a hub is dropped
// silently.
void MatchController::SendMatchState(MatchOpCode opCode, const std::string& state) {
    if (_matchId.empty() || !NakamaHub::Instance) return;
    NakamaHub::Instance->SendMatchStateAsync(_matchId, static_cast<int64_t>(opCode), state).Forget();
}

// Serves the timeout, the pause, the terminate message and a failed session start. In None and End
// the server is not told, but the local clean-up still runs.
void MatchController::LeaveMatch() {
    if (_state == MatchState::Matchmaking || _state == MatchState::Start || _state == MatchState::Round1 ||
        _state == MatchState::Round2) {
        // Needs _matchId, so it must come before Clear empties it.
        if (NakamaHub::Instance) NakamaHub::Instance->LeaveMatchAsync(_matchId).Forget();
    }
    // A race session that still runs is shut down; once the race scene has taken over from the
    // menu, the menu scene comes back and brings the main menu with it.
    const bool sessionEnded = ShutdownRunner();
    const Scene* active = SceneManager::GetActiveScene();
    // A session that ends while the menu scene is still active needs no scene load; closing the
    // matchmaking screen is enough. With RaceScene (2) active, the menu scene has to be loaded
    // first.
    const bool leavingRace = sessionEnded && active && active->BuildIndex() != MenuScene;
    // Read before Clear, whose broadcast reaches the screens and may change what is open.
    const bool searching = !leavingRace && UI::Instance && UI::Instance->IsFormOpen(FormId::Matchmaking);
    Clear();
    if (leavingRace && GameManager::Instance) {
        GameManager::Instance->LoadMainMenu(false);
        StartCoroutine(NoticeInMainMenu(CancelledNotice));
    }
    if (searching) ReturnToMainMenu(CancelledNotice);
    // Comes last, so that a main menu opened just above shows the returned amount. Once the start
    // message has come there is no fee left and this does nothing.
    GiveBackEntryFee();
}

// The notice is taken by value because the coroutine outlives the call that started it. The wait
// also ends when the UI is gone, and then nothing is shown.
Coroutine MatchController::NoticeInMainMenu(std::string notice) {
    // The menu scene's load opens the main menu behind the loading screen; the line shows once
    // the menu scene is up and the loading screen is gone. A main menu opened before the load
    // (the application paused in the race) is closed again by it, and its line with it.
    const WaitUntil menu{[] {
        const Scene* active = SceneManager::GetActiveScene();
        return !UI::Instance ||
               (active && active->BuildIndex() == MenuScene && UI::Instance->IsFormOpen(FormId::Main) &&
                !UI::Instance->IsFormOpen(FormId::Loading));
    }};
    co_await menu;
    if (MainMenu* shown = Menu()) shown->ShowNotice(notice);
}

// A session that has shut down by itself counts as none, even while _runner still refers to it.
net::NetworkRunner* MatchController::Runner() const {
    net::NetworkRunner* runner = _runner.Get();
    return runner && !runner->IsShutdown() ? runner : nullptr;
}

// The reference is dropped before Shutdown is called, so anything that calls back into the
// controller during the shutdown finds no session and cannot shut it down twice.
bool MatchController::ShutdownRunner() {
    net::NetworkRunner* runner = Runner();
    _runner.Reset();
    if (!runner) return false;
    runner->Shutdown(net::ShutdownReason::Ok);
    return true;
}

// A relay port of 0 or less falls back to the game server's port: relayPort 0 with port 9000 gives
// 9000. A host with a colon in it is taken for IPv6 and put in brackets, so that the colon before
// the port stays unambiguous.
std::string MatchController::RelayAddress() {
    const ClientSettings& server = NakamaHub::Settings();
    const int port = server.relayPort > 0 ? server.relayPort : server.port;
    const bool ipv6 = server.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(port);
}

// Leaves _runner and _entryFee alone; a caller that wants the session ended or the fee returned
// does so itself.
void MatchController::Clear() {
    Platform::Screen().SetSleepTimeout(SystemSleepSetting);
    _matchId.clear();
    _matchData.reset();
    _players.clear();
    _state = MatchState::None;
    _timer = 0;
    _startingRaceSession = false;
    // Makes a waiting FindMatch or StartGame give up when it resumes. The broadcast follows last,
    // so listeners that look at the controller find it already empty.
    ++_clears;
    EventManager::Broadcast(MatchmakingEvent, MatchmakingState::None);
}

void MatchController::Update() {
    // Zero means not counting. The preparation message stops the timer this way, and so does
    // Clear.
    if (_timer <= 0) return;
    _timer -= Time::DeltaTime();
    // Leaves when the time is up, or at once if the timer runs without a match. LeaveMatch zeroes
    // the timer through Clear, so this happens once.
    if (_timer > 0 && !_matchId.empty()) return;
    LeaveMatch();
    if (UI::Instance) {
        UI::Instance->CloseForm(FormId::Matchmaking);
        UI::Instance->OpenForm(FormId::Main);
    }
}

// Going to the background ends a joined match; coming back does nothing. The notice is shown again
// at the end because closing all forms also closes a menu that LeaveMatch may have opened.
void MatchController::OnApplicationPause(bool paused) {
    if (!paused || _state == MatchState::None) return;
    LeaveMatch();
    if (!UI::Instance) return;
    UI::Instance->CloseAllForms(FormId::None);
    UI::Instance->OpenForm(FormId::Main);
    if (MainMenu* menu = Menu()) menu->ShowNotice(CancelledNotice);
}

void MatchController::ReceivedMatchPresence(const MatchPresenceEvent& presence) {
    if (_matchId.empty() || presence.matchId != _matchId) return;
    // None is accepted as well, since presence events can arrive between the setting of _matchId
    // and the join's answer.
    if (_state == MatchState::None || _state == MatchState::Matchmaking) {
        ApplyJoinsAndLeaves(presence.joins, presence.leaves);
        return;
    }
    if (!_matchData || !_matchData->Players) return;
    // From the preparation on, the cast is fixed: one who leaves is only marked in the match data
    // and keeps the entry in _players, with colour and rank. Joins are ignored here.
    for (const UserPresence& left : presence.leaves) {
        for (MatchPresenceProfile& player : *_matchData->Players) {
            const std::string* id = UserIdOf(player);
            if (id && *id == left.userId) player.State = LeftState;
        }
    }
}

void MatchController::ApplyJoinsAndLeaves(const std::vector<UserPresence>& joins,
                                          const std::vector<UserPresence>& leaves) {
    // Leaves go first, so their colours are free for those who join in the same event: if the
    // holder of colour 1 leaves as another joins, the newcomer gets 1. A user named in both lists
    // ends up present.
    for (const UserPresence& left : leaves) _players.erase(left.userId);
    for (const UserPresence& joined : joins) {
        // One who is here already keeps the colour: the join answer and the presence events may
        // both name the same participant.
        if (_players.count(joined.userId)) continue;
        MatchPlayerInfo info;
        info.ColorIndex = ColorForNewcomer(joined.userId);
        _players[joined.userId] = std::move(info);
    }
    EventManager::Broadcast(MatchmakingEvent, MatchmakingState::Joining);
}

// Takes the lowest free colour from 1 up: with 0, 1 and 3 in use it returns 2. With 1 to 3 all
// taken it falls back to 0.
int MatchController::FindUnassignedColorIndex() const {
    for (int index = 1; index < ColorCount; ++index) {
        const bool used = std::any_of(_players.begin(), _players.end(), [index](const auto& entry) {
            return entry.second.ColorIndex == index;
        });
        if (!used) return index;
    }
    return 0;
}

// Each client gives itself colour 0, so colours are local to the device and the same participant
// can look different on another one. They must not be used to identify a player between peers.
int MatchController::ColorForNewcomer(const std::string& userId) const {
    return userId == LocalUserId() ? 0 : FindUnassignedColorIndex();
}

// Fills in only those whom presence events have not yet entered; the others keep the colour the
// screens already show. A seat not marked as joined gets no entry, and so no rank or rewards
// later.
void MatchController::AssignColorForAll() {
    if (!_matchData || !_matchData->Players) return;
    for (const MatchPresenceProfile& player : *_matchData->Players) {
        const std::string* id = UserIdOf(player);
        if (!id || player.State != JoinedState || _players.count(*id)) continue;
        MatchPlayerInfo info;
        info.ColorIndex = ColorForNewcomer(*id);
        _players[*id] = std::move(info);
    }
}

void MatchController::ReceivedMatchState(const std::string& matchId, const int64_t& opCode,
                                         const std::string& state) {
    // Drops late messages of a match that has been left, and everything that arrives while there
    // is none.
    if (_matchId.empty() || matchId != _matchId) return;
    switch (opCode) {
        case static_cast<int64_t>(MatchOpCode::MatchPreparationOpCode):
            return ReceivedPreparation(state);
        case static_cast<int64_t>(MatchOpCode::MatchStartOpCode):
            return ReceivedStart(state);
        case static_cast<int64_t>(MatchOpCode::MatchFinishOpCode):
            return ReceivedFinish(state);
        case static_cast<int64_t>(MatchOpCode::MatchEndOpCode):
            return ReceivedEnd(state);
        case static_cast<int64_t>(MatchOpCode::MatchTerminateOpCode):
            // The race object hears it first, then the match is left.
            if (GameStateController* race = GameStateController::ForRunner(_runner.Get()))
                race->ReceivedTerminateSignal();
            // End keeps LeaveMatch from telling the server about a match the server itself has
            // closed; the session shutdown and the return to the menu still happen.
            _state = MatchState::End;
            LeaveMatch();
            return;
        default:
            Log::Warning("ReceivedMatchState, Invalid OpCode ({})", opCode);
    }
}

void MatchController::ReceivedPreparation(const std::string& state) {
    // The preparation belongs to the search; a second one would start a second race session.
    if (_state != MatchState::None && _state != MatchState::Matchmaking) return;
    std::shared_ptr<MatchStartMessage> message =
        ReadMessage<MatchStartMessage>(static_cast<int64_t>(MatchOpCode::MatchPreparationOpCode), state);
    // An unreadable preparation leaves the timer running, so the player is not kept waiting for
    // a race that cannot start.
    if (!message) return;
    _state = MatchState::Start;
    // Stops the search timeout; from here StartGame deals with a race that fails to start.
    _timer = 0;
    _matchData = std::move(message);
    AssignColorForAll();
    // The match id names the race session, which is how the participants of one match meet in the
    // same session.
    StartCoroutine(StartGame(true, _matchId));
}

void MatchController::ReceivedStart(const std::string& state) {
    std::shared_ptr<MatchStartMessage> message =
        ReadMessage<MatchStartMessage>(static_cast<int64_t>(MatchOpCode::MatchStartOpCode), state);
    // Only the first start message counts: it moves the state to Round1, and a repeat fails this
    // check.
    if (!message || _state != MatchState::Start) return;
    _state = MatchState::Round1;
    // The race has started: the server keeps the price.
    _entryFee.reset();
    if (_matchData && _matchData->Players && message->Players) {
        // Seats are paired by position, not by user id, so both messages must list the players in
        // the same order. The smaller size keeps the index inside both lists.
        const size_t count = std::min(_matchData->Players->size(), message->Players->size());
        for (size_t i = 0; i < count; ++i) {
            (*_matchData->Players)[i].State = (*message->Players)[i].State;
            (*_matchData->Players)[i].Ready = (*message->Players)[i].Ready;
        }
    }
    if (GameStateController* race = GameStateController::ForRunner(_runner.Get()))
        race->ReceivedStartSignal();
}

void MatchController::ReceivedFinish(const std::string& state) {
    std::shared_ptr<MatchFinishMessage> message =
        ReadMessage<MatchFinishMessage>(static_cast<int64_t>(MatchOpCode::MatchFinishOpCode), state);
    if (!message) return;
    // The message must belong to the round being raced. A finish for round 1 that arrives in
    // Round2 is compared with 2 and dropped; outside the rounds 0 rejects everything, even a
    // message that says round 0.
    const int expected = _state == MatchState::Round1 ? 1 : _state == MatchState::Round2 ? 2 : 0;
    if (expected == 0 || message->Round != expected) return;
    if (message->Player) {
        const std::string* id = UserIdOf(*message->Player);
        if (id) {
            // A finisher without an entry gets no rank here, but the race object still hears of
            // the finish.
            auto entry = _players.find(*id);
            if (entry != _players.end()) entry->second.Rank = message->Player->Rank;
        }
    }
    if (GameStateController* race = GameStateController::ForRunner(_runner.Get()))
        race->ReceivedFinishSignal(*message);
}

void MatchController::ReceivedEnd(const std::string& state) {
    std::shared_ptr<MatchEndMessage> message =
        ReadMessage<MatchEndMessage>(static_cast<int64_t>(MatchOpCode::MatchEndOpCode), state);
    if (!message) return;
    // A round was raced: the server keeps the price.
    _entryFee.reset();
    // Each result is written twice: rank and rewards by user id in _players, and state, rank and
    // finish time on the player's seat in the match data. This is done before the race object is
    // told and before the local rank is read below.
    if (message->Results) {
        for (const MatchEndResult& result : *message->Results) {
            if (!result.Player) continue;
            const std::string* id = UserIdOf(*result.Player);
            if (!id) continue;
            auto entry = _players.find(*id);
            if (entry != _players.end()) {
                entry->second.Rank = result.Player->Rank;
                entry->second.Rewards = result.Rewards;
            }
            if (!_matchData || !_matchData->Players) continue;
            for (MatchPresenceProfile& player : *_matchData->Players) {
                const std::string* seat = UserIdOf(player);
                if (!seat || *seat != *id) continue;
                player.State = result.Player->State;
                player.Rank = result.Player->Rank;
                player.FinishTime = result.Player->FinishTime;
                break;
            }
        }
    }
    if (GameStateController* race = GameStateController::ForRunner(_runner.Get()))
        race->ReceivedEndSignal(*message);
    // Without an entry for the local user no closing sequence starts.
    auto self = _players.find(LocalUserId());
    if (self != _players.end()) StartCoroutine(FinishCoroutine(message->Round, self->second.Rank));
    // The end of round 1 opens round 2, for which finish messages are then accepted; the end of
    // another round closes the match.
    _state = message->Round == 1 ? MatchState::Round2 : MatchState::End;
}

// The session name is a copy, since Clear may empty _matchId while the coroutine waits.
Coroutine MatchController::StartGame(bool createSession, std::string sessionName) {
    EventManager::Broadcast(MatchmakingEvent, MatchmakingState::Level);
    const uint64_t clears = _clears;
    // The race session's object lives beside the controller, so that it outlasts the scenes
    // the session loads.
    GameObject* carrier =
        _networkRunnerPrefab ? Instantiate(*_networkRunnerPrefab, &GetGameObject()) : nullptr;
    net::NetworkRunner* runner = carrier ? carrier->GetComponent<net::NetworkRunner>() : nullptr;
    if (!runner) {
        Log::Error("MatchController: the race session's template has no NetworkRunner");
        // The session is not yet stored in _runner, so ShutdownRunner would not reach this object;
        // it is destroyed here directly.
        if (carrier) GameObject::Destroy(carrier);
        // Closed before LeaveMatch, which would otherwise see an open search and report it as
        // cancelled. ReturnToMainMenu then gives the failure as the reason.
        if (UI::Instance) UI::Instance->CloseForm(FormId::Matchmaking);
        LeaveMatch();
        ReturnToMainMenu(FailedNotice);
        co_return;
    }
    // Stored before the start is awaited, so that LeaveMatch can shut down a session that is still
    // starting.
    _runner = runner;
    _startingRaceSession = true;

    net::StartGameArgs args;
    args.sessionName = sessionName;
    args.address = RelayAddress();
    // The relay takes the player's session token as its credential and finds the user in it.
    args.credential = NakamaHub::Instance ? NakamaHub::Instance->GetAuthToken() : std::string();
    args.sceneManager = carrier->GetComponent<CustomNetworkSceneManager>();
    args.objectPool = carrier->GetComponent<NetworkObjectPoolDefault>();
    args.input = net::InputTypeOf<PlayerInput>();
    // The course pieces and the runners, numbered alike on every peer.
    if (const auto* prefabs = carrier->GetComponent<NetworkPrefabs>()) args.templates = prefabs->prefabs;
    args.allowCreate = createSession;
    Task<net::StartGameResult> start = runner->StartGame(std::move(args));
    net::StartGameResult started = co_await start;
    // Left meanwhile: whoever forgot the match shut the session down.
    if (_clears != clears) co_return;
    if (!started.ok) {
        Log::Warning("MatchController: the race session {} did not start: {}", sessionName, started.error);
        // Shut down ahead of LeaveMatch, which then finds no running session and does not load the
        // menu scene.
        ShutdownRunner();
        if (UI::Instance) UI::Instance->CloseForm(FormId::Matchmaking);
        LeaveMatch();
        ReturnToMainMenu(FailedNotice);
        co_return;
    }

    EventManager::Broadcast(MatchmakingEvent, MatchmakingState::Done);
    const WaitForSeconds done{RaceSceneDelaySeconds};
    co_await done;
    // The match may also have been left during the delay. The session is fetched again through
    // Runner, as it may have shut down by itself in that time.
    if (_clears != clears) co_return;
    // The master client sets the session's scene; every peer's scene manager follows it.
    if (net::NetworkRunner* session = Runner(); session && session->IsMasterClient())
        session->SetActiveScene(RaceScene);
}

// Rank 1 or 2 in round 1 returns at once and keeps match and session for round 2. Rank 3 in round
// 1 gets the lose panel, as does rank 0, a place not yet known; rank 1 in round 2 gets the win
// panel.
Coroutine MatchController::FinishCoroutine(int round, int rank) {
    // The two best of the first round race the second.
    if (round == 1 && (rank == 1 || rank == 2)) co_return;
    if (HUD* hud = HUD::Find()) {
        if (rank == 1)
            hud->ShowWinPanel();
        else
            hud->ShowLosePanel();
    }
    // Counts real seconds, so a changed time scale does not alter how long the panel stays.
    const WaitForSecondsRealtime panel{3.0f};
    co_await panel;
    if (UI::Instance) {
        UI::Instance->CloseForm(FormId::HUD);
        if (auto* result = UI::Instance->GetForm<ResultScreen>(FormId::Result)) result->Prepare();
        UI::Instance->OpenForm(FormId::Result);
    }
    // Must follow the preparation of the result screen: it erases the ranks and rewards kept in
    // _players.
    Clear();
}
