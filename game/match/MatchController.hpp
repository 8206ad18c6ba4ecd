#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Coroutine.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Task.hpp"
#include "engine/core/Template.hpp"
#include "engine/json/Record.hpp"
#include "engine/math/Math.hpp"
#include "protocol/MatchMessages.hpp"
#include "protocol/Resource.hpp"

struct MatchPresenceEvent;
struct UserPresence;
namespace net {
class NetworkRunner;
}

// How far the search for a match has come, broadcast as "matchmaking:state" for the matchmaking
// screen and the menu scene's line-up.
enum class MatchmakingState : int32_t {
    None = 0,     // search started, or cleared
    Joining = 1,  // the participants changed
    Level = 2,    // the course is known and the race is being set up
    Done = 3,     // the race's simulation session has started
};
BOOST_DESCRIBE_ENUM(MatchmakingState, None, Joining, Level, Done)

// What the client knows of one participant; never sent.
struct MatchPlayerInfo {
    // The participant's colour in MatchController::Colors, HUD pins and runner bodies.
    int32_t ColorIndex = 0;
    // Finishing place, 1 first; 0 until known.
    int32_t Rank = 0;
    // Null until the round's end message.
    json::List<Resource> Rewards;
};

// Takes the player from the main menu into a match and back: asks the game server for a match,
// joins it over the realtime socket, follows who joins and leaves and gives each participant a
// colour, starts the race when the server's preparation arrives, passes the server's start,
// finish, end and terminate messages on, keeps ranks and rewards for the result screen, and
// leaves the match on failure, timeout, pause or termination.
//
// The entry fee: the main menu charges the configuration's MatchCost on the cached profile
// before it calls FindMatch. The server charges only when it seats the player and gives the
// price back when the race never starts, so the controller gives the local charge back on every
// way out before the race's start message, and keeps it once the race has started.
class MatchController final : public Behaviour {
public:
    enum class MatchState : int32_t {
        None = 0,         // no match
        Matchmaking = 1,  // joined, waiting for the preparation message
        Start = 2,        // preparation received, the race session starting, waiting for the start
        Round1 = 3,
        Round2 = 4,
        End = 5,
    };

    static inline Ref<MatchController> Instance;

    // The joined server match, also the name of the race session; empty when none.
    const std::string& MatchId() const { return _matchId; }
    // The preparation message of the current match, updated by later messages; null before it.
    const std::shared_ptr<MatchStartMessage>& MatchData() const { return _matchData; }
    // Participants by user id, with colour, rank and rewards.
    const std::map<std::string, MatchPlayerInfo>& Players() const { return _players; }
    MatchState State() const { return _state; }
    // Seconds left to receive the preparation message; 0 when not counting.
    float Timer() const { return _timer; }
    // The participant colour of an index; white for an index the authored colours lack.
    Color GetColor(int colorIndex) const;
    // The race session has been asked to start for the current match.
    bool StartingRaceSession() const { return _startingRaceSession; }
    // The race session of the current match while it runs or starts; none otherwise.
    net::NetworkRunner* Runner() const;

    // The participant colours by ColorIndex; authored, at least four.
    std::vector<Color> Colors;

    // Searches for and joins a match; true once joined. The main menu calls it after it has
    // charged the entry fee, closed itself and opened the matchmaking screen. Every failure
    // closes the matchmaking screen and opens the main menu with a word why.
    Task<bool> FindMatch();
    // Sends a match data message to the current match without waiting; nothing without one.
    void SendMatchState(MatchOpCode opCode, const std::string& state);
    // Leaves the server match and the race; back to the main menu from the matchmaking screen.
    void LeaveMatch();
    // Forgets the match; the screens hear MatchmakingState::None.
    void Clear();

    // Subscribed to "match:state" and "match:presence" while the controller is active.
    void ReceivedMatchState(const std::string& matchId, const int64_t& opCode, const std::string& state);
    void ReceivedMatchPresence(const MatchPresenceEvent& presence);

    // The presence state the server gives a participant who is there, and the one the client
    // writes for one who left.
    static constexpr const char* JoinedState = "joined";
    static constexpr const char* LeftState = "left";
    // The preparation may come this much later than the server's preparation phase lasts.
    static constexpr float PreparationGraceSeconds = 20;
    // The line the main menu shows when a search ends before the race.
    static constexpr const char* FailedNotice = "matchmaking_failed";
    static constexpr const char* CancelledNotice = "matchmaking_cancelled";
    // The race's scene, which the session makes active once it has started, and the menu's.
    static constexpr int RaceScene = 2;
    static constexpr int MenuScene = 1;
    // How long the matchmaking screen says all is done before the race scene loads.
    static constexpr float RaceSceneDelaySeconds = 1;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;

private:
    void ApplyJoinsAndLeaves(const std::vector<UserPresence>& joins, const std::vector<UserPresence>& leaves);
    void AssignColorForAll();
    int FindUnassignedColorIndex() const;
    // Colour 0 for this user, the first free one for anybody else.
    int ColorForNewcomer(const std::string& userId) const;
    Coroutine StartGame(bool createSession, std::string sessionName);
    // Where the race session's relay listens: the game server's host, on the relay port.
    static std::string RelayAddress();
    // Shuts the race session down if it runs; true when it did.
    bool ShutdownRunner();
    // The main menu says why once the menu scene has brought it back.
    Coroutine NoticeInMainMenu(std::string notice);
    Coroutine FinishCoroutine(int round, int rank);

    void ReceivedPreparation(const std::string& state);
    void ReceivedStart(const std::string& state);
    void ReceivedFinish(const std::string& state);
    void ReceivedEnd(const std::string& state);

    // A search that ended before the match was joined: back to the main menu with the notice.
    bool FailSearch(const std::string& notice, bool refreshProfile);
    // The matchmaking screen gives way to the main menu, which says why.
    void ReturnToMainMenu(const std::string& notice);
    void GiveBackEntryFee();
    // The server's word on the player's balance after it refused the price.
    Task<void> RefreshProfile();

    std::string _matchId;
    std::shared_ptr<MatchStartMessage> _matchData;
    std::map<std::string, MatchPlayerInfo> _players;
    // The object that carries the race session, its scene manager, object pool and callbacks.
    TemplateAsset _networkRunnerPrefab;
    MatchState _state = MatchState::None;
    float _timer = 0;

    // What the main menu charged for the current search, until the race starts or it is given back.
    std::optional<Resource> _entryFee;
    // Counts the searches started and the matches forgotten, so that a search that resumes after
    // its match was forgotten (left, paused, replaced by a new search) lets it go.
    uint64_t _searches = 0;
    uint64_t _clears = 0;
    bool _startingRaceSession = false;
    Ref<net::NetworkRunner> _runner;

    BOOST_DESCRIBE_CLASS(MatchController, (), (Colors), (), (_networkRunnerPrefab))
};
