#pragma once
#include <boost/json/object.hpp>
#include <string>
#include <vector>

#include "server/nakama/MatchHandler.hpp"

// The realtime envelopes the server writes: snake_case keys, default values left out, 64-bit
// integers as strings, bytes as padded standard base64.
namespace envelopes {
boost::json::object PresenceObject(const Presence& presence);
boost::json::array PresenceArray(const std::vector<Presence>& presences);
std::string MatchData(const std::string& matchId, const Presence* sender, int64_t opCode,
                      std::string_view data, bool reliable);
std::string PresenceEvent(const std::string& matchId, const std::vector<Presence>& joins,
                          const std::vector<Presence>& leaves);
// {"cid":…,"error":{"code":…,"message":…}}, with code 0 and an empty cid left out.
std::string Error(const std::string& cid, int code, const std::string& message);
}  // namespace envelopes
