#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One connection of a user, as a match sees it.
struct Presence {
    std::string userId;
    std::string sessionId;
    std::string username;
    std::string node;
};

// A client's match_data_send, queued for the handler's next tick.
struct MatchMessage {
    Presence sender;
    int64_t opCode = 0;
    std::string data;
    bool reliable = false;
    int64_t receiveTimeMillis = 0;
};

// Why a presence left: the values Nakama hands its handlers.
enum class LeaveReason { Leave = 3, Disconnect = 4, Kicked = 5 };

// What a running handler may do to its match and its members.
class MatchDispatcher {
public:
    virtual ~MatchDispatcher() = default;
    // Sends match_data to the listed presences, or to every member when to is null; sender,
    // when given, is the presence the recipients see as the message's origin.
    virtual void Broadcast(int64_t opCode, std::string_view data, const std::vector<Presence>* to = nullptr,
                           const Presence* sender = nullptr, bool reliable = true) = 0;
    // Removes presences from the match; they are told nothing, the others see them leave.
    virtual void Kick(const std::vector<Presence>& presences) = 0;
    virtual void SetLabel(std::string label) = 0;
    // Ends the match after the current callback; members are told nothing.
    virtual void EndMatch() = 0;
    virtual const std::string& MatchId() const = 0;
    // Starts at 0 and counts loop calls.
    virtual int64_t Tick() const = 0;
    virtual int64_t NowMillis() const = 0;
    virtual const std::vector<Presence>& Members() const = 0;
};

struct MatchSetup {
    int tickRate = 10;  // loop calls per second, 1..60
    std::string label;  // at most 2048 bytes
};

struct JoinVerdict {
    bool accept = true;
    std::string reason;  // shown to a refused client
};

using MatchParams = std::map<std::string, std::string>;

// An authoritative match: the server runs its callbacks one at a time, on its own clock.
class MatchHandler {
public:
    virtual ~MatchHandler() = default;
    // Runs inside creation; false refuses to create the match.
    virtual bool Init(MatchDispatcher& match, const MatchParams& params, MatchSetup& setup) = 0;
    virtual JoinVerdict JoinAttempt(MatchDispatcher& match, const Presence& presence,
                                    const std::map<std::string, std::string>& metadata) {
        (void)match, (void)presence, (void)metadata;
        return {};
    }
    // The presences are members now and receive broadcasts.
    virtual void Join(MatchDispatcher& match, const std::vector<Presence>& presences) {
        (void)match, (void)presences;
    }
    virtual void Leave(MatchDispatcher& match, const std::vector<Presence>& presences, LeaveReason reason) {
        (void)match, (void)presences, (void)reason;
    }
    // Every tick, with the messages received since the previous one, in arrival order.
    virtual void Loop(MatchDispatcher& match, std::vector<MatchMessage>& messages) = 0;
    // The server is shutting down.
    virtual void Terminate(MatchDispatcher& match, int graceSeconds) { (void)match, (void)graceSeconds; }
};
