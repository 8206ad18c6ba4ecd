/*
 * Builds the JSON text of match data, presence changes and errors. Each function fills an inner
 * object, moves it into an envelope under the key that names the message kind, and serializes
 * that. Presences take the same form in match data and in presence events.
 */
#include "server/nakama/Envelopes.hpp"

#include <boost/json/serialize.hpp>

#include "server/nakama/Crypto.hpp"

namespace envelopes {
boost::json::object PresenceObject(const Presence& presence) {
    boost::json::object o;
    // An empty field is left out, so a presence with nothing set becomes {}.
    if (!presence.userId.empty()) o["user_id"] = presence.userId;
    if (!presence.sessionId.empty()) o["session_id"] = presence.sessionId;
    if (!presence.username.empty()) o["username"] = presence.username;
    return o;
}

boost::json::array PresenceArray(const std::vector<Presence>& presences) {
    boost::json::array a;
    for (const auto& p : presences) a.push_back(PresenceObject(p));
    return a;
}

std::string MatchData(const std::string& matchId, const Presence* sender, int64_t opCode,
                      std::string_view data, bool reliable) {
    boost::json::object m;
    m["match_id"] = matchId;
    // A null sender leaves out the presence key altogether.
    if (sender) m["presence"] = PresenceObject(*sender);
    // Written as text because many JSON readers hold numbers as doubles, which are exact only up
    // to 2^53. Op code 2 goes out as "2", and 0 is left out.
    if (opCode != 0) m["op_code"] = std::to_string(opCode);
    if (!data.empty()) m["data"] = crypto::Base64Encode(data);
    if (reliable) m["reliable"] = true;
    boost::json::object envelope;
    envelope["match_data"] = std::move(m);
    return boost::json::serialize(envelope);
}

std::string PresenceEvent(const std::string& matchId, const std::vector<Presence>& joins,
                          const std::vector<Presence>& leaves) {
    boost::json::object e;
    e["match_id"] = matchId;
    if (!joins.empty()) e["joins"] = PresenceArray(joins);
    if (!leaves.empty()) e["leaves"] = PresenceArray(leaves);
    boost::json::object envelope;
    envelope["match_presence_event"] = std::move(e);
    return boost::json::serialize(envelope);
}

std::string Error(const std::string& cid, int code, const std::string& message) {
    boost::json::object error;
    if (code != 0) error["code"] = code;
    if (!message.empty()) error["message"] = message;
    boost::json::object envelope;
    if (!cid.empty()) envelope["cid"] = cid;
    // The error key is present even when code and message are both left out, so the envelope still
    // shows its kind.
    envelope["error"] = std::move(error);
    return boost::json::serialize(envelope);
}
}  // namespace envelopes
