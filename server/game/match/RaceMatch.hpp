#pragma once
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "protocol/MatchMessages.hpp"
#include "server/nakama/MatchHandler.hpp"

class Matchmaker;
struct GameConfig;

// The authoritative race: gathers the players find_match seated here, fills the empty seats
// with bots, sends the map and the seats, waits until every runner is ready, and then judges
// two rounds from the finishes the runners' owners report, paying the rewards as it announces
// them. Every client message is checked against who sent it and what the race allows now.
class RaceMatch final : public MatchHandler {
public:
    static constexpr const char* HandlerName = "race";
    static constexpr int TickRate = 10;
    static constexpr int MaxSeats = 4;
    // The clients count down this long after the start and after the first round's end.
    static constexpr int64_t Round1CountdownMillis = 3000;
    static constexpr int64_t Round2CountdownMillis = 8000;
    // The clients shut their race down this long after the last round's end.
    static constexpr int64_t EndingMillis = 5000;
    // Finishes are judged by when they reached the server; a runner's reported time may move
    // its finish at most this much earlier, to make up for a slower connection.
    static constexpr int64_t FinishToleranceMillis = 500;
    // A runner's race session ran from before its ready message, so its reported time cannot
    // fall short of the time since then; by more than this slack, the finish is refused.
    static constexpr int64_t ReportSlackMillis = 2000;

    enum class Phase { Gathering, Ready, Round1, Round2, Ending };

    explicit RaceMatch(Matchmaker& matchmaker);
    ~RaceMatch() override;

    // Seats a player whose price the store holds for this race; false when the match no
    // longer takes players.
    bool SeatPlayer(const std::string& userId, const std::string& name);
    bool HasSeat(const std::string& userId) const;
    // A human of this race who has not left it (or been dropped from it); false once it is over.
    bool IsSeated(const std::string& userId) const;
    // Still gathering and with a free seat.
    bool IsOpen() const;
    Phase CurrentPhase() const { return _phase; }

    bool Init(MatchDispatcher& match, const MatchParams& params, MatchSetup& setup) override;
    JoinVerdict JoinAttempt(MatchDispatcher& match, const Presence& presence,
                            const std::map<std::string, std::string>& metadata) override;
    void Join(MatchDispatcher& match, const std::vector<Presence>& presences) override;
    void Leave(MatchDispatcher& match, const std::vector<Presence>& presences, LeaveReason reason) override;
    void Loop(MatchDispatcher& match, std::vector<MatchMessage>& messages) override;
    void Terminate(MatchDispatcher& match, int graceSeconds) override;

private:
    struct Seat {
        std::string userId;
        std::string name;
        bool bot = false;
        std::optional<Presence> presence;  // a human's connection once joined
        std::string ownerSession;          // a bot's: the connection that runs it
        bool ready = false;
        bool left = false;
        bool out = false;  // not in the second round
        bool finished = false;
        int64_t readyAt = 0;     // when its ready message reached the server
        int64_t finishTime = 0;  // as reported, race session milliseconds
        int64_t arrivedAt = 0;   // when its finish reached the server
        int64_t arrival = 0;     // order in which finishes were accepted
        int rank = 0;
    };

    void Handle(MatchDispatcher& match, const MatchMessage& message);
    void HandleReady(MatchDispatcher& match, const MatchMessage& message);
    void HandleFinish(MatchDispatcher& match, const MatchMessage& message);
    void Drop(const MatchMessage& message, const char* why);
    // The seat the sender may speak for under this user id: its own, or a bot it runs.
    Seat* SeatFor(const MatchMessage& message, const std::string& userId, bool claimBot);

    void CloseGathering(MatchDispatcher& match);
    void StartRace(MatchDispatcher& match);
    void StartRound(MatchDispatcher& match, int round, int64_t countdownMillis);
    void EndRound(MatchDispatcher& match);
    void Finish(MatchDispatcher& match, bool terminate);
    void RefundAll();

    bool Racing(const Seat& seat) const { return !seat.left && !seat.out; }
    bool EveryoneReady() const;
    bool HumanRemains() const;
    bool RoundComplete() const;
    // The racing seats of this round in rank order: finishers by judged finish (ties by
    // arrival), then unfinished runners, then those who left.
    std::vector<size_t> RankOrder() const;
    // The moment on the server's clock a finisher is ranked by: its arrival, or up to
    // FinishToleranceMillis earlier where its reported time puts the finish.
    int64_t JudgedFinish(const Seat& seat) const;
    MatchPresenceProfile Profile(const Seat& seat, size_t index) const;
    void Send(MatchDispatcher& match, MatchOpCode opCode, const std::string& payload);

    Matchmaker& _matchmaker;
    const GameConfig& _config;
    std::string _id;
    std::mt19937 _random;
    std::vector<Seat> _seats;
    Phase _phase = Phase::Gathering;
    bool _started = false;     // op-code 2 went out: the price is no longer refunded
    bool _pricesHeld = false;  // started, but storage still holds the prices as refundable
    bool _over = false;
    int _round = 0;
    int64_t _deadline = 0;  // end of the current phase on the server's clock
    int64_t _createdAt = 0;
    // The latest the race session's clock can have started, from the finishes accepted so far
    // (each arrived no earlier than its reported time after the start).
    int64_t _sessionStart = INT64_MAX;
    int64_t _earliestFinish = 0;
    int64_t _arrivals = 0;
    MatchMap _map;
    int64_t _shortestMillis = 0;
    std::vector<size_t> _roundSeats;  // who races this round
    std::set<std::string> _warned;    // connections already logged for a dropped message
};
