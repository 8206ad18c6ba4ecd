#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Ref.hpp"
#include "engine/core/Template.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkedState.hpp"
#include "engine/net/PlayerIndex.hpp"
#include "game/race/Course.hpp"
#include "game/race/K.hpp"
#include "game/race/Pose.hpp"

struct MatchFinishMessage;
struct MatchPresenceProfile;
struct MatchEndMessage;
class Transform;
namespace net {
class NetworkObject;
class NetworkRunner;
}  // namespace net

// The race's networked state: the phase, and the deadline of the phase when it has one.
struct RaceNetworkState {
    net::TickTimer timer;
    net::Int state{0, 3};
};
BOOST_DESCRIBE_STRUCT(RaceNetworkState, (), (timer, state))

// The race object of the race scene. It lays the course out from the match's map on the peer
// that holds it, builds the four runner lines from the pieces on every peer (the course model,
// Course), spawns this peer's runner and, on the peer holding the race, the bots, runs the
// phases on the game server's signals that the match controller passes on, and moves state
// authority over itself and the pieces when players leave, pause or qualify.
class GameStateController final : public net::NetworkBehaviourOf<RaceNetworkState> {
public:
    enum class State : int32_t { Waiting = 0, Starting = 1, Running = 2, Ending = 3 };

    static inline Ref<GameStateController> Instance;
    // The race object of a session on this peer: its pieces report to it. (Instance is the last
    // one made, which is the same in the game, where a client runs one session at a time.)
    static GameStateController* ForRunner(const net::NetworkRunner* runner);

    // The course model. Every piece calls OnObstacleSpawned with itself when it is spawned on a
    // peer; at the seventh the lines are built and this peer's runners spawned.
    void OnObstacleSpawned(net::NetworkBehaviour& spawned);
    void AddObstaclePath(const Transform& obstacle);
    int FindPointOnLine(int line, float percentage, bool checkpoint) const;
    // The pose one simulation tick later; the session's tick length turns speeds into progress.
    Pose GetPose(int index, float percentage, bool move) const;
    Pose GetCheckpointPose(int index, float percentage) const;
    bool IsPlayerOnNarrowPath(int index, float percentage) const;
    const Course& GetCourse() const { return _course; }
    // The pieces that reported themselves, in arrival order until the course is built, then
    // along the course.
    std::vector<net::NetworkObject*> Obstacles() const;

    // The game server's start, finish, end and terminate messages, from the match controller.
    void ReceivedStartSignal();
    void ReceivedFinishSignal(const MatchFinishMessage& finishMessage);
    void ReceivedEndSignal(const MatchEndMessage& endMessage);
    void ReceivedTerminateSignal();

    // Lays out and spawns the start piece, the map's five obstacles and the finish piece; false
    // (logged, nothing spawned) for a list that is not five piece indexes 2 to 12.
    bool SpawnObstacles(std::span<const int32_t> seq);
    // Spawns the human runner of a session player on this peer (its line is the player's index
    // less one), or the bots of the match's bot seats (lines 3, 2, ...).
    void SpawnPlayer(net::PlayerIndex player);
    void DespawnPlayer(net::PlayerIndex player);
    void SpawnBots();
    // The same for the given seats, in order.
    void SpawnBots(const std::vector<MatchPresenceProfile>& seats);

    // The templates of the pieces (by piece index) and of the runners, as the race scene
    // authors them; for races made in code.
    void SetTemplates(std::vector<TemplateAsset> pieces, TemplateAsset player, TemplateAsset bot);

    // Takes or gives up state authority over the race object and the course pieces.
    void RequestAuthority();
    void ReleaseAuthority();

    State Phase() const { return static_cast<State>(Net().state.Value()); }
    bool IsRunning() const { return Phase() == State::Running; }
    bool IsFinished() const { return Phase() == State::Ending; }
    bool IsPlayerActive(net::PlayerIndex player) const;

    // The two best of round 1 by colour index (-1 for none yet), while this player is one of them.
    struct Versus {
        int first = -1;
        int second = -1;
        bool operator==(const Versus&) const = default;
    };
    const std::optional<Versus>& VersusPanel() const { return _versus; }
    // The piece templates by piece index.
    const std::vector<TemplateAsset>& ObstaclePrefabs() const { return _obstaclePrefabs; }
    // The race scene names both runner templates.
    bool HasRunnerTemplates() const { return _playerPrefab && _botPrefab; }
    // The countdown's whole seconds as last shown; 0 when the timer does not run.
    int Countdown() const { return _countdown; }

    static constexpr double StartCountdownSeconds = 3;
    static constexpr double SecondRoundCountdownSeconds = 8;
    static constexpr double EndingSeconds = 5;
    // After round 1, real seconds until a runner out of the race leaves the session, and until
    // the versus panel goes.
    static constexpr float OutLeaveDelaySeconds = 3;
    static constexpr float VersusPanelSeconds = 4;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void Spawned() override;
    void Despawned(net::NetworkRunner& runner, bool hasState) override;
    void FixedUpdateNetwork() override;

private:
    // The networked state (the name State is the phase enumeration's here).
    RaceNetworkState& Net() { return net::NetworkBehaviourOf<RaceNetworkState>::State(); }
    const RaceNetworkState& Net() const { return net::NetworkBehaviourOf<RaceNetworkState>::State(); }
    void SetPhase(State phase, net::TickTimer timer);
    void CountdownStep();
    void EndingStep();
    void BuildCourse();
    // This peer's game-server user: the session's word for it, else the game server session's.
    std::string LocalUserId() const;
    void SpawnRunner(const TemplateAsset& prefab, net::PlayerIndex inputAuthority, int line,
                     const std::string& userId, net::PlayerIndex playerObjectOf);
    // The pieces' networked objects that still exist, in the list's order.
    std::vector<Ref<net::NetworkObject>> _obstacles;
    Course _course;
    bool _built = false;
    std::optional<Versus> _versus;
    // The second round's countdown from the end of round 1, for whoever holds the race next:
    // a winner who takes the race before the old holder's countdown reached it starts it.
    net::TickTimer _secondRound;
    int _countdown = 0;

    // Authored: the piece templates by piece index, and the two runner templates.
    std::vector<TemplateAsset> _obstaclePrefabs;
    TemplateAsset _playerPrefab;
    TemplateAsset _botPrefab;

    BOOST_DESCRIBE_CLASS(GameStateController, (), (), (), (_obstaclePrefabs, _playerPrefab, _botPrefab))
};
BOOST_DESCRIBE_ENUM(GameStateController::State, Waiting, Starting, Running, Ending)
