/*
 * Runs one race session on a peer, from laying out the course to closing the session. Spawned has
 * the holder of state authority spawn the pieces; their reports through OnObstacleSpawned end in
 * BuildCourse, which fills the course that the pose queries read and then spawns runners. The
 * Received methods turn match messages into phases, and FixedUpdateNetwork carries each timed
 * phase to its end. Phase and timer are written only under state authority, which can change hands
 * between rounds, so the other peers just read them.
 */
#include "game/race/GameStateController.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/tween/Tweens.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/match/MatchController.hpp"
#include "game/race/RaceRunner.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/forms/HUD.hpp"
#include "protocol/MatchMessages.hpp"

namespace {
// The race object of each running session on this peer.
std::map<const net::NetworkRunner*, Ref<GameStateController>>& Races() {
    static std::map<const net::NetworkRunner*, Ref<GameStateController>> races;
    return races;
}
}  // namespace

// A session with no entry, or whose race object is gone, falls back to Instance, which can itself
// be empty, so the result may be null.
GameStateController* GameStateController::ForRunner(const net::NetworkRunner* runner) {
    auto found = Races().find(runner);
    if (found != Races().end() && found->second) return found->second.Get();
    return Instance.Get();
}

// An empty id from the session counts as no answer and NakamaHub is asked instead; without a hub
// the result is an empty string.
std::string GameStateController::LocalUserId() const {
    if (const net::NetworkRunner* runner = Runner()) {
        std::string id = runner->UserIdOf(runner->LocalPlayer());
        if (!id.empty()) return id;
    }
    return NakamaHub::Instance ? NakamaHub::Instance->GetUserId() : std::string();
}

void GameStateController::Awake() {
    Instance = this;
    _course.Clear();
    _obstacles.clear();
}

void GameStateController::OnDestroy() {
    // A newer race object may have claimed Instance in its own Awake, so it is cleared only while
    // it still points here. The session entries get the same test, and dead ones are dropped along
    // the way.
    if (Instance.Get() == this) Instance = nullptr;
    std::erase_if(Races(), [this](const auto& entry) { return !entry.second || entry.second.Get() == this; });
}

void GameStateController::Despawned(net::NetworkRunner& runner, bool) {
    auto found = Races().find(&runner);
    if (found != Races().end() && found->second.Get() == this) Races().erase(found);
}

void GameStateController::OnEnable() {
    if (!UI::Instance) return;
    UI::Instance->CloseForm(FormId::Main);
    UI::Instance->CloseForm(FormId::Matchmaking);
    UI::Instance->OpenForm(FormId::HUD);
}

void GameStateController::OnApplicationPause(bool paused) {
    if (paused) ReleaseAuthority();
}

void GameStateController::OnApplicationQuit() { ReleaseAuthority(); }

// ---- The course model ----

void GameStateController::OnObstacleSpawned(net::NetworkBehaviour& spawned) {
    // The flag is never reset, so the course is built and its runners are spawned at most once in
    // this object's life; later reports are ignored.
    if (_built) return;
    net::NetworkObject* object = spawned.Object();
    if (!object) return;
    _obstacles.emplace_back(object);
    if (_obstacles.size() != static_cast<size_t>(K::ObstacleCount)) return;
    BuildCourse();
}

void GameStateController::BuildCourse() {
    // Dead references must go before the sort, whose comparison dereferences both sides.
    std::erase_if(_obstacles, [](const Ref<net::NetworkObject>& piece) { return !piece; });
    // Pieces may report in any order, but the lines are joined in the order they are added, so the
    // pieces are first put in order along z, the axis the row runs along.
    std::stable_sort(_obstacles.begin(), _obstacles.end(), [](const auto& a, const auto& b) {
        return a->GetTransform().Position().z < b->GetTransform().Position().z;
    });
    for (const Ref<net::NetworkObject>& piece : _obstacles) AddObstaclePath(piece->GetTransform());
    _course.Finish();
    _built = true;
    Log::Info("race: the course is built from {} pieces, {:.1f} long", _obstacles.size(),
              _course.PathLength());

    net::NetworkRunner* runner = Runner();
    if (!runner) return;
    SpawnPlayer(runner->LocalPlayer());
    // Each peer spawns its own runner, but the bots come from the one holding the race, or every
    // bot would appear once per peer.
    if (HasStateAuthority()) SpawnBots();
}

void GameStateController::AddObstaclePath(const Transform& obstacle) {
    _course.AddPiece(obstacle.GetGameObject());
}

int GameStateController::FindPointOnLine(int line, float percentage, bool checkpoint) const {
    return _course.FindPointOnLine(line, percentage, checkpoint);
}

Pose GameStateController::GetPose(int index, float percentage, bool move) const {
    const net::NetworkRunner* runner = Runner();
    // Without a runner the tick is 0 seconds, so the pose is the one at the given progress, with
    // no advance.
    return _course.GetPose(index, percentage, move, runner ? runner->DeltaTime() : 0.0f);
}

Pose GameStateController::GetCheckpointPose(int index, float percentage) const {
    return _course.GetCheckpointPose(index, percentage);
}

bool GameStateController::IsPlayerOnNarrowPath(int index, float percentage) const {
    return _course.IsOnNarrowPath(index, percentage);
}

std::vector<net::NetworkObject*> GameStateController::Obstacles() const {
    std::vector<net::NetworkObject*> pieces;
    for (const Ref<net::NetworkObject>& piece : _obstacles)
        if (piece) pieces.push_back(piece.Get());
    return pieces;
}

// ---- Spawning ----

void GameStateController::Spawned() {
    net::NetworkRunner* runner = Runner();
    // Registered before the authority check below, because pieces look the race up by session on
    // every peer, not just on the holder's.
    if (runner) Races()[runner] = this;
    // The relay has no regions: its address stands in for one.
    Log::Info("Session Name: {},  Session Region: {}", runner ? runner->SessionName() : std::string(),
              runner ? runner->Address() : std::string());
    if (!HasStateAuthority()) return;
    const MatchController* match = MatchController::Instance.Get();
    const std::shared_ptr<MatchStartMessage> data = match ? match->MatchData() : nullptr;
    if (!data) {
        Log::Warning("race: no match to lay the course out for");
        return;
    }
    const std::vector<int32_t> none;
    // A match without a map passes an empty list, which SpawnObstacles rejects with a logged
    // error.
    SpawnObstacles(data->Map && data->Map->Obstacles ? *data->Map->Obstacles : none);
}

bool GameStateController::SpawnObstacles(std::span<const int32_t> seq) {
    const bool valid = seq.size() == static_cast<size_t>(K::MapObstacleCount) &&
                       std::all_of(seq.begin(), seq.end(), [](int32_t index) {
                           return index >= K::FirstObstacle && index <= K::LastObstacle;
                       });
    if (!valid) {
        Log::Error("SpawnObstacles: invalid obstacle list!");
        return false;
    }
    // The start piece takes slot 0 and the loop fills from slot 1, so 4, 2, 9, 12, 7 becomes
    // start, 4, 2, 9, 12, 7, finish. The length check above keeps the loop inside the array.
    std::array<int, K::ObstacleCount> pieces{K::StartPiece};
    for (size_t i = 0; i < seq.size(); ++i) pieces[i + 1] = seq[i];
    pieces.back() = K::FinishPiece;
    const std::vector<Vec3> positions = Course::LayOut(pieces);

    net::NetworkRunner* runner = Runner();
    if (!runner) return false;
    std::string names;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const int index = pieces[i];
        const TemplateAsset prefab =
            index < static_cast<int>(_obstaclePrefabs.size()) ? _obstaclePrefabs[index] : TemplateAsset();
        // Positions were worked out for the whole row, so a piece without a template leaves a gap
        // and the others still stand in their own places.
        if (!prefab) {
            Log::Error("SpawnObstacles: the race has no template for piece {}", index);
            continue;
        }
        runner->Spawn(prefab, positions[i]);
        names += (i ? ", " : "") + prefab->Name();
    }
    Log::Info("race: spawned the course {}", names);
    return true;
}

void GameStateController::SpawnRunner(const TemplateAsset& prefab, net::PlayerIndex inputAuthority, int line,
                                      const std::string& userId, net::PlayerIndex playerObjectOf) {
    net::NetworkRunner* runner = Runner();
    if (!runner) return;
    if (!prefab) {
        Log::Warning("race: no runner template for line {}", line);
        return;
    }
    // The callback captures the line and user id by reference, so it may only run while this call
    // is still active.
    net::NetworkObject* spawned =
        runner->Spawn(prefab, Vec3(0), Quat(1, 0, 0, 0), inputAuthority,
                      [&](net::NetworkRunner&, net::NetworkObject& object) {
                          if (auto* seat = object.GetGameObject().GetComponentInChildren<RaceRunner>(true))
                              seat->SetSeat(line, userId);
                      });
    // Bots pass NoPlayer and are not registered as anyone's object; for a human's runner this
    // entry is what DespawnPlayer later looks up.
    if (spawned && playerObjectOf != net::NoPlayer) runner->SetPlayerObject(playerObjectOf, spawned);
}

void GameStateController::SpawnPlayer(net::PlayerIndex player) {
    // Players of a race have the session's indexes 1 to 4, lines 0 to 3; any other has no line.
    if (!net::IsPlayerIndex(player) || player > K::MaxPlayerCount) {
        Log::Error("race: session player {} has no line on the course", player);
        return;
    }
    SpawnRunner(_playerPrefab, player, player - 1, LocalUserId(), player);
}

void GameStateController::DespawnPlayer(net::PlayerIndex player) {
    net::NetworkRunner* runner = Runner();
    if (!runner) return;
    net::NetworkObject* object = nullptr;
    if (runner->TryGetPlayerObject(player, object) && object) runner->Despawn(*object);
    // The entry is cleared even when no object was found, so the player is not left pointing at a
    // despawned runner.
    runner->SetPlayerObject(player, nullptr);
}

void GameStateController::SpawnBots() {
    const MatchController* match = MatchController::Instance.Get();
    if (!match || !match->MatchData() || !match->MatchData()->Players) return;
    SpawnBots(*match->MatchData()->Players);
}

void GameStateController::SpawnBots(const std::vector<MatchPresenceProfile>& seats) {
    int bots = 0;
    for (const MatchPresenceProfile& seat : seats) {
        if (!seat.Bot) continue;
        const int line = K::MaxPlayerCount - 1 - bots;
        if (line < 0) break;
        ++bots;
        const std::string userId =
            seat.Profile && seat.Profile->UserId ? *seat.Profile->UserId : std::string();
        SpawnRunner(_botPrefab, net::NoPlayer, line, userId, net::NoPlayer);
    }
}

void GameStateController::SetTemplates(std::vector<TemplateAsset> pieces, TemplateAsset player,
                                       TemplateAsset bot) {
    _obstaclePrefabs = std::move(pieces);
    _playerPrefab = std::move(player);
    _botPrefab = std::move(bot);
}

// ---- Authority ----

void GameStateController::RequestAuthority() {
    net::NetworkObject* object = Object();
    // A peer that already holds the race object asks for nothing, the pieces included. Otherwise
    // the race object is requested first and each piece that is still valid follows.
    if (!object || !object->IsValid() || object->HasStateAuthority()) return;
    object->RequestStateAuthority();
    for (const Ref<net::NetworkObject>& piece : _obstacles)
        if (piece && piece->IsValid()) piece->RequestStateAuthority();
}

void GameStateController::ReleaseAuthority() {
    net::NetworkObject* object = Object();
    // Only the holder has anything to give up, so pausing or quitting on another peer changes
    // nothing.
    if (!object || !object->IsValid() || !object->HasStateAuthority()) return;
    object->ReleaseStateAuthority();
    for (const Ref<net::NetworkObject>& piece : _obstacles)
        if (piece && piece->IsValid()) piece->ReleaseStateAuthority();
}

bool GameStateController::IsPlayerActive(net::PlayerIndex player) const {
    const net::NetworkRunner* runner = Runner();
    return runner && runner->IsPlayerActive(player);
}

// ---- Phases ----

void GameStateController::SetPhase(State phase, net::TickTimer timer) {
    // Needs state authority, which the callers check first. Phase and timer are set together so
    // that the new phase is not judged by the previous one's deadline.
    Net().state = static_cast<int32_t>(phase);
    Net().timer = timer;
}

void GameStateController::FixedUpdateNetwork() {
    // Waits until this peer holds the race, then uses the stored countdown once. The deadline is
    // kept, not restarted: authority arriving 2 seconds into the 8 leaves 6 to count. If the old
    // holder already started the countdown, the race is ending or the time is up, the phase is
    // left alone, and the copy is dropped in each case.
    if (_secondRound.IsRunning() && HasStateAuthority()) {
        if (Phase() != State::Starting && Phase() != State::Ending &&
            !_secondRound.Expired(Runner()->Clock()))
            SetPhase(State::Starting, _secondRound);
        _secondRound = net::TickTimer::None();
    }
    switch (Phase()) {
        case State::Starting:
            return CountdownStep();
        case State::Ending:
            return EndingStep();
        default:
            return;
    }
}

void GameStateController::CountdownStep() {
    const net::NetworkRunner* runner = Runner();
    if (!runner) return;
    const std::optional<double> remaining = Net().timer.RemainingTime(runner->Clock());
    // Rounds up, so 2.4 seconds left shows 3 and the last second shows 1. The tiny subtraction
    // keeps a remainder a hair above 2 from showing as 3. No remaining time shows 0.
    const int shown = remaining ? static_cast<int>(std::ceil(*remaining - 1e-9)) : 0;
    if (shown != _countdown) {
        _countdown = shown;
        if (shown > 0) Log::Info("race: countdown {}", shown);
    }
    // The HUD is refreshed on every step and on every peer, while the log line above appears only
    // when the number changes. Moving on to Running is left to the holder.
    if (HUD* hud = HUD::Find()) hud->UpdateCountdown(shown);
    if (!HasStateAuthority()) return;
    if (Net().timer.ExpiredOrNotRunning(runner->Clock())) {
        SetPhase(State::Running, net::TickTimer::None());
        Log::Info("race: running");
    }
}

void GameStateController::EndingStep() {
    net::NetworkRunner* runner = Runner();
    if (!runner || !HasStateAuthority()) return;
    // A timer that is not running counts as expired, so an ending without a deadline closes the
    // session at this step.
    if (Net().timer.ExpiredOrNotRunning(runner->Clock())) {
        Log::Info("race: the race is over, the session closes");
        runner->Shutdown(net::ShutdownReason::Ok);
    }
}

void GameStateController::ReceivedStartSignal() {
    const net::NetworkRunner* runner = Runner();
    if (!runner || !HasStateAuthority()) return;
    SetPhase(State::Starting, net::TickTimer::CreateFromSeconds(runner->Clock(), StartCountdownSeconds));
}

void GameStateController::ReceivedFinishSignal(const MatchFinishMessage& finishMessage) {
    EventManager::Broadcast("match:finish", finishMessage);
    // The broadcast goes out for every round, but the versus panel belongs to round 1 alone.
    if (finishMessage.Round != 1) return;
    const MatchController* match = MatchController::Instance.Get();
    if (!match) return;
    const std::string self = LocalUserId();
    Versus versus;
    bool mine = false;
    // Ranks are read from the match controller's players, not from the message, so they must be up
    // to date there before this is called. A place nobody holds yet stays -1.
    for (const auto& [userId, info] : match->Players()) {
        if (info.Rank == 1) versus.first = info.ColorIndex;
        if (info.Rank == 2) versus.second = info.ColorIndex;
        if ((info.Rank == 1 || info.Rank == 2) && userId == self) mine = true;
    }
    if (!mine) return;
    _versus = versus;
    if (HUD* hud = HUD::Find()) hud->ShowVersusPanel(versus.first, versus.second);
}

void GameStateController::ReceivedEndSignal(const MatchEndMessage& endMessage) {
    EventManager::Broadcast("match:end", endMessage);
    const net::NetworkRunner* runner = Runner();
    if (endMessage.Round == 2) {
        if (runner && HasStateAuthority())
            SetPhase(State::Ending, net::TickTimer::CreateFromSeconds(runner->Clock(), EndingSeconds));
        return;
    }
    if (endMessage.Round != 1) return;
    if (runner) {
        // Each peer counts from its own session clock: the holder publishes the countdown as the
        // networked timer, the others keep a private copy that FixedUpdateNetwork uses if they
        // take over.
        const net::TickTimer countdown =
            net::TickTimer::CreateFromSeconds(runner->Clock(), SecondRoundCountdownSeconds);
        if (HasStateAuthority())
            SetPhase(State::Starting, countdown);
        else
            _secondRound = countdown;
    }
    // This user's place: the round's results say it, as do the match controller's players.
    const std::string self = LocalUserId();
    // The message's results decide when they name this user, and the match controller's players
    // are asked only when they do not. With no rank from either, this peer neither leaves, nor
    // schedules the panel's removal, nor asks for authority.
    std::optional<int> rank;
    if (endMessage.Results)
        for (const MatchEndResult& result : *endMessage.Results)
            if (result.Player && result.Player->Profile && result.Player->Profile->UserId == self)
                rank = result.Player->Rank;
    if (const MatchController* match = MatchController::Instance.Get(); !rank && match) {
        const auto entry = match->Players().find(self);
        if (entry != match->Players().end()) rank = entry->second.Rank;
    }
    if (!rank) return;
    // The delayed calls below can outlive the race object, so they capture a Ref and test it
    // rather than use this.
    Ref<GameStateController> race(this);
    if (*rank != 1 && *rank != 2) {
        // Out of the race: the course goes to whoever stays, and this peer leaves the session.
        Tweens::DelayedCall(OutLeaveDelaySeconds, [race] {
            if (!race) return;
            // Authority is given up while the session is still running, so this comes before
            // Shutdown.
            race->ReleaseAuthority();
            if (net::NetworkRunner* session = race->Runner()) session->Shutdown(net::ShutdownReason::Ok);
        });
        return;
    }
    Tweens::DelayedCall(VersusPanelSeconds, [race] {
        if (race) race->_versus.reset();
        // The HUD is looked up afresh and apart from the race, so the panel goes even if the race
        // object has been destroyed meanwhile.
        if (HUD* hud = HUD::Find()) hud->HideVersusPanel();
    });
    // The winner of the first round holds the race and the course for the second.
    if (*rank == 1) RequestAuthority();
}

void GameStateController::ReceivedTerminateSignal() {
    if (!HasStateAuthority()) return;
    // Only the phase changes and the timer stays as it was. From Running, which has no timer,
    // EndingStep closes the session the next time it runs; from a countdown it first waits for
    // what is left of it.
    Net().state = static_cast<int32_t>(State::Ending);
}
