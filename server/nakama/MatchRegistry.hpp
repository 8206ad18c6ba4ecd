#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/nakama/MatchHandler.hpp"

class ServerClock;

// Where matches send their output: the realtime sessions of the front.
class MatchOutput {
public:
    virtual ~MatchOutput() = default;
    // Sends one envelope (JSON text) to a connected session; unknown sessions are skipped.
    virtual void Deliver(const std::string& sessionId, const std::string& envelope) = 0;
    // Closes a session's socket from the server side.
    virtual void Disconnect(const std::string& sessionId) = 0;
};

struct JoinOutcome {
    int errorCode = 0;  // realtime error code; 0 when joined
    std::string message;
    std::string matchId;
    std::string label;
    std::vector<Presence> others;  // members besides the joiner (including it on a repeated join)
    Presence self;
};

// The running authoritative matches: creation by handler name, ticks on the server clock,
// joins, leaves, the per-tick input queue and the broadcasts.
class MatchRegistry {
public:
    using Factory = std::function<std::unique_ptr<MatchHandler>()>;
    // Messages one connection may queue for a match's next tick; the rest are dropped. Each
    // sender has its own share, so one connection's flood never costs another a message.
    static constexpr size_t SenderQueueLimit = 32;
    static constexpr size_t LabelLimit = 2048;

    MatchRegistry(ServerClock& clock, MatchOutput& output, std::string node);
    ~MatchRegistry();

    void RegisterHandler(const std::string& name, Factory factory);
    // Runs the handler's init; the new match id, or nothing when the name is unknown or init refused.
    std::optional<std::string> Create(const std::string& name, const MatchParams& params = {});

    // Runs the join attempt; reply is called with the outcome before the presence event goes
    // out and before the handler's join callback runs.
    void Join(const Presence& presence, const std::string& matchId,
              const std::map<std::string, std::string>& metadata,
              const std::function<void(const JoinOutcome&)>& reply);
    void Leave(const std::string& sessionId, const std::string& matchId);
    // Queues a client's message for the next tick; dropped when the sender is not a member.
    void Send(const std::string& sessionId, const std::string& matchId, int64_t opCode, std::string data,
              bool reliable);
    // A socket closed: it leaves every match it was in.
    void Disconnected(const std::string& sessionId);
    // Graceful shutdown: every handler's terminate, then the matches end.
    void TerminateAll(int graceSeconds);

    bool Exists(const std::string& matchId) const;
    std::optional<std::string> Label(const std::string& matchId) const;
    size_t Count() const { return _matches.size(); }
    const std::string& Node() const { return _node; }

    // Splits "<uuid>.<node>"; false when there is no dot or the first part is not a UUID. An
    // empty node is a relayed match's id.
    static bool ParseMatchId(const std::string& matchId, std::string& uuid, std::string& node);

private:
    class Match;
    void ScheduleTick(Match& match);
    void RunTick(const std::string& matchId);
    void Finish(const std::string& matchId, bool disconnectMembers);
    void ForgetMembership(const std::string& sessionId, const std::string& matchId);

    ServerClock& _clock;
    MatchOutput& _output;
    std::string _node;
    std::map<std::string, Factory> _factories;
    std::unordered_map<std::string, std::unique_ptr<Match>> _matches;
    // Which matches each session is in, for disconnects.
    std::unordered_map<std::string, std::vector<std::string>> _sessionMatches;
};
