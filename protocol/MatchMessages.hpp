#pragma once
#include <cstdint>

#include "engine/json/Record.hpp"
#include "protocol/Resource.hpp"

// The op-code of a match data message and the records its JSON payload carries.
enum class MatchOpCode : int32_t {
    MatchPreparationOpCode = 1,  // server: MatchStartMessage with the map and the seats
    MatchStartOpCode = 2,        // server: MatchStartMessage with the seats' State and Ready
    MatchFinishOpCode = 3,       // server: MatchFinishMessage
    MatchEndOpCode = 4,          // server: MatchEndMessage
    MatchTerminateOpCode = 5,    // server: no payload read
    ClientReadyOpCode = 101,     // client: ClientReadyMessage
    ClientFinishOpCode = 102,    // client: ClientFinishMessage
};
BOOST_DESCRIBE_ENUM(MatchOpCode, MatchPreparationOpCode, MatchStartOpCode, MatchFinishOpCode, MatchEndOpCode,
                    MatchTerminateOpCode, ClientReadyOpCode, ClientFinishOpCode)

struct MatchMap {
    // The five obstacle indices (2..12) in course order.
    json::List<int32_t> Obstacles;
    json::String CreatorName;
};
BOOST_DESCRIBE_STRUCT(MatchMap, (), (Obstacles, CreatorName))

struct MatchUserProfile {
    // At most 36 characters, as the runners carry it.
    json::String UserId;
    json::String Name;
    int32_t Index = 0;
};
BOOST_DESCRIBE_STRUCT(MatchUserProfile, (), (UserId, Name, Index))

// One seat of a match, human or bot.
struct MatchPresenceProfile {
    json::Record<MatchUserProfile> Profile;
    bool Bot = false;
    // "joined" for a present participant; the client writes "left" when one leaves.
    json::String State;
    bool Ready = false;
    int64_t FinishTime = 0;
    // Finishing place, 1 first; 0 when none.
    int32_t Rank = 0;
};
BOOST_DESCRIBE_STRUCT(MatchPresenceProfile, (), (Profile, Bot, State, Ready, FinishTime, Rank))

struct MatchStartMessage {
    json::Record<MatchMap> Map;
    // Every seat, in the server's order.
    json::List<MatchPresenceProfile> Players;
};
BOOST_DESCRIBE_STRUCT(MatchStartMessage, (), (Map, Players))

struct MatchFinishMessage {
    json::Record<MatchPresenceProfile> Player;
    int32_t Round = 0;
};
BOOST_DESCRIBE_STRUCT(MatchFinishMessage, (), (Player, Round))

struct MatchEndResult {
    json::Record<MatchPresenceProfile> Player;
    json::List<Resource> Rewards;
};
BOOST_DESCRIBE_STRUCT(MatchEndResult, (), (Player, Rewards))

struct MatchEndMessage {
    json::List<MatchEndResult> Results;
    int32_t Round = 0;
};
BOOST_DESCRIBE_STRUCT(MatchEndMessage, (), (Results, Round))

struct ClientReadyMessage {
    // A human's own id or a bot's id.
    json::String UserId;
    // The raw identifier of the runner's networked object in the race session.
    int32_t Index = 0;
};
BOOST_DESCRIBE_STRUCT(ClientReadyMessage, (), (UserId, Index))

struct ClientFinishMessage {
    json::String UserId;
    // Race session time at the finish in milliseconds (seconds x 1000, truncated).
    int64_t Time = 0;
};
BOOST_DESCRIBE_STRUCT(ClientFinishMessage, (), (UserId, Time))
