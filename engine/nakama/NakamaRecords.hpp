#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the game server tells the client about accounts and matches, read from its JSON.

// An account as the user lookup gives it; the fields the server leaves out are empty.
struct NakamaUser {
    std::string id;
    std::string username;
    std::string displayName;
    std::string avatarUrl;
    std::string langTag;
    std::string location;
    std::string timezone;
    std::string metadata;  // a JSON object as text
    std::string createTime;
    std::string updateTime;
    int edgeCount = 0;
    bool online = false;
};

// One connection of a user in a match; the session id is the key (a user may have two).
struct UserPresence {
    std::string userId;
    std::string sessionId;
    std::string username;
    bool operator==(const UserPresence&) const = default;
};

// The answer to a match join: the match and the other members present at that moment.
struct NakamaMatch {
    std::string matchId;
    bool authoritative = false;
    std::string label;
    int size = 0;
    std::vector<UserPresence> presences;
    UserPresence self;
};

// A data message of a match; the data is raw bytes.
struct MatchState {
    std::string matchId;
    int64_t opCode = 0;
    std::string data;
    std::optional<UserPresence> presence;  // the sender the match chose, if any
    bool reliable = false;
};

struct MatchPresenceEvent {
    std::string matchId;
    std::vector<UserPresence> joins;
    std::vector<UserPresence> leaves;
};
