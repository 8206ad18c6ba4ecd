/*
 * Speaks the realtime protocol for one connected client. OnText parses an envelope, finds its
 * single message and the cid to echo, checks the fields and then answers directly or passes the
 * request to the procedures, the matches or the directory. Badly formed input closes the socket,
 * while a well-formed request that cannot be met gets an error envelope, and the connection mostly
 * stays open. The constructor enters the session in the directory; OnClosed takes it out and
 * leaves its matches.
 */
#include "server/nakama/RealtimeSession.hpp"

#include <boost/json.hpp>
#include <set>

#include "base/Log.hpp"
#include "server/nakama/Crypto.hpp"
#include "server/nakama/Envelopes.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/SessionDirectory.hpp"
#include "server/nakama/WireJson.hpp"

namespace {
// Envelope members a client may send that this server answers.
const std::set<std::string>& Accepted() {
    static const std::set<std::string> names{
        "ping", "pong", "rpc", "match_join", "match_leave", "match_data_send", "status_update"};
    return names;
}
// The rest of Nakama's envelope members: known, so refused with an error rather than a
// malformed-payload close.
const std::set<std::string>& KnownOthers() {
    static const std::set<std::string> names{"channel",
                                             "channel_join",
                                             "channel_leave",
                                             "channel_message",
                                             "channel_message_ack",
                                             "channel_message_send",
                                             "channel_message_update",
                                             "channel_message_remove",
                                             "channel_presence_event",
                                             "error",
                                             "match",
                                             "match_create",
                                             "match_data",
                                             "match_presence_event",
                                             "matchmaker_add",
                                             "matchmaker_matched",
                                             "matchmaker_remove",
                                             "matchmaker_ticket",
                                             "notifications",
                                             "status",
                                             "status_follow",
                                             "status_presence_event",
                                             "status_unfollow",
                                             "stream_data",
                                             "stream_presence_event",
                                             "party",
                                             "party_create",
                                             "party_join",
                                             "party_leave",
                                             "party_promote",
                                             "party_leader",
                                             "party_accept",
                                             "party_remove",
                                             "party_close",
                                             "party_join_request_list",
                                             "party_join_request",
                                             "party_matchmaker_add",
                                             "party_matchmaker_remove",
                                             "party_matchmaker_ticket",
                                             "party_data",
                                             "party_data_send",
                                             "party_presence_event"};
    return names;
}

// A message's fields, checked against the names it may carry: an unknown field is malformed.
class Fields {
public:
    // A null field counts as absent, but its name must still be allowed. The stored pointers lead
    // into the parsed document, so a Fields object must not outlive it.
    Fields(const boost::json::object& o, std::initializer_list<const char*> allowed) : _ok(true) {
        for (const auto& [key, value] : o) {
            std::string name = wire::SnakeCase(key);
            bool known = false;
            for (const char* a : allowed) known = known || name == a;
            if (!known) _ok = false;
            if (!value.is_null()) _values[name] = &value;
        }
    }
    bool Ok() const { return _ok; }
    const boost::json::value* Get(const char* name) const {
        auto it = _values.find(name);
        return it == _values.end() ? nullptr : it->second;
    }
    // Returns the state of the whole message, not just of this field: an unknown name found by the
    // constructor makes even a good read return false. Callers that read a field this way
    // therefore need no separate Ok check. An absent field leaves out as it was.
    bool String(const char* name, std::string& out) {
        const auto* v = Get(name);
        if (v && !wire::ReadString(*v, out)) _ok = false;
        return _ok;
    }
    bool Bool(const char* name, bool& out) {
        const auto* v = Get(name);
        if (v && !wire::ReadBool(*v, out)) _ok = false;
        return _ok;
    }

private:
    bool _ok;
    std::map<std::string, const boost::json::value*> _values;
};

boost::json::object WithCid(const std::string& cid) {
    boost::json::object envelope;
    // Without a cid the member is left out, so a bare acknowledgement becomes an empty object.
    if (!cid.empty()) envelope["cid"] = cid;
    return envelope;
}
}  // namespace

RealtimeSession::RealtimeSession(SocketLink& link, TokenClaims claims, std::string sessionId,
                                 bool statusOnline, RpcRegistry& rpcs, MatchRegistry& matches,
                                 SessionDirectory& directory)
    : _link(link), _claims(std::move(claims)), _rpcs(rpcs), _matches(matches), _directory(directory) {
    // Read from _claims, as the parameter has been moved from. The node stays empty here;
    // MatchRegistry::Join fills it in on its own copy.
    _presence.userId = _claims.userId;
    _presence.username = _claims.username;
    _presence.sessionId = std::move(sessionId);
    // Last, because from here on others can reach the link through the directory, and the entry
    // needs the finished presence.
    _directory.Add(_presence.sessionId, _presence.userId, statusOnline, _link);
}

RealtimeSession::~RealtimeSession() { OnClosed(); }

// Runs once, though both the socket's owner and the destructor may call it. The flag is set first,
// which silences Reply; the session then leaves the directory before its matches, so what their
// handlers send in response no longer looks it up there.
void RealtimeSession::OnClosed() {
    if (_closed) return;
    _closed = true;
    _directory.Remove(_presence.sessionId);
    _matches.Disconnected(_presence.sessionId);
}

void RealtimeSession::Reply(const std::string& text) {
    if (!_closed) _link.Send(text);
}

// Closes without an error envelope; 1000 is WebSocket's normal closure code.
void RealtimeSession::Malformed() { _link.Close(1000, "received malformed payload"); }

void RealtimeSession::OnText(const std::string& text) {
    if (_closed) return;
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(text, ec);
    if (ec || !parsed.is_object()) return Malformed();
    const boost::json::object& envelope = parsed.as_object();

    std::string cid;
    std::string member;
    const boost::json::value* message = nullptr;
    int members = 0;
    // Goes through the whole envelope before anything is answered, because the cid may stand after
    // the message it belongs to.
    for (const auto& [key, value] : envelope) {
        std::string name = wire::SnakeCase(key);
        if (name == "cid") {
            if (!value.is_null() && !wire::ReadString(value, cid)) return Malformed();
            continue;
        }
        // The name is checked before the null test, so an unknown member is malformed even when
        // null, while a known one that is null is passed over. With "ping" as an object and "rpc"
        // null the count is 1 and the ping is answered; with both as objects it reaches 2 and the
        // socket closes.
        if (!Accepted().count(name) && !KnownOthers().count(name)) return Malformed();
        if (value.is_null()) continue;
        if (!value.is_object()) return Malformed();
        // Two members of the envelope's one-of are a parse error.
        if (++members > 1) return Malformed();
        member = name;
        message = &value;
    }
    // Reached by an empty envelope, or by one holding nothing but a cid and null members.
    if (!message) {
        Reply(envelopes::Error(cid, 2, "Missing message."));
        return _link.Close(1000, "Missing message.");
    }
    // Only names from KnownOthers get this far without being accepted. The error is sent before
    // the close so that the client can learn the reason.
    if (!Accepted().count(member)) {
        Reply(envelopes::Error(cid, 1, "Unrecognized message."));
        return _link.Close(1000, "Unrecognized message.");
    }
    // Cannot fail: the loop let only objects through.
    const boost::json::object& body = message->as_object();

    if (member == "ping") {
        // The empty list allows no fields, so a ping with any content is malformed. Nothing is
        // read from it, hence the direct Ok check.
        if (!Fields(body, {}).Ok()) return Malformed();
        boost::json::object reply = WithCid(cid);
        reply["pong"] = boost::json::object();
        return Reply(boost::json::serialize(reply));
    }
    if (member == "pong") {
        if (!Fields(body, {}).Ok()) return Malformed();
        return;
    }
    if (member == "rpc") {
        Fields f(body, {"id", "payload", "http_key"});
        std::string id, payload, ignoredKey;
        // http_key must be a string if present, but its value plays no part: a socket call runs as
        // the session's user.
        if (!f.String("id", id) || !f.String("payload", payload) || !f.String("http_key", ignoredKey))
            return Malformed();
        if (id.empty()) return Reply(envelopes::Error(cid, 3, "RPC ID must be set"));
        // The identity comes from the session's claims and nothing in it from the message body, so
        // a client cannot name another user here.
        RpcContext context;
        context.userId = _claims.userId;
        context.username = _claims.username;
        context.vars = _claims.vars;
        context.expiresAt = _claims.expiresAt;
        context.sessionId = _presence.sessionId;
        auto result = _rpcs.Call(id, context, payload);
        // No result means that no procedure has this id; a result that is not ok carries the
        // procedure's own message.
        if (!result) return Reply(envelopes::Error(cid, 6, "RPC function not found"));
        if (!result->ok) return Reply(envelopes::Error(cid, 7, result->message));
        boost::json::object rpc;
        rpc["id"] = id;
        if (!result->payload.empty()) rpc["payload"] = result->payload;
        boost::json::object reply = WithCid(cid);
        reply["rpc"] = std::move(rpc);
        return Reply(boost::json::serialize(reply));
    }
    if (member == "match_join") {
        Fields f(body, {"match_id", "token", "metadata"});
        std::string matchId, token;
        std::map<std::string, std::string> metadata;
        if (!f.String("match_id", matchId) || !f.String("token", token)) return Malformed();
        if (const auto* m = f.Get("metadata"); m && !wire::ReadStringMap(*m, metadata)) return Malformed();
        // Exactly one of the two may be given. Both together close the socket, while neither is
        // only an error reply.
        if (!matchId.empty() && !token.empty()) return Malformed();
        if (matchId.empty() && token.empty())
            return Reply(envelopes::Error(cid, 3, "No match ID or token found"));
        // There is no matchmaker here, so no match token is ever valid.
        if (!token.empty()) return Reply(envelopes::Error(cid, 3, "Invalid match token"));
        // Join calls this before it returns, which is why capturing cid by reference works. If the
        // reply were ever kept for later, the captures would have to become copies.
        _matches.Join(_presence, matchId, metadata, [&](const JoinOutcome& outcome) {
            if (outcome.errorCode != 0)
                return Reply(envelopes::Error(cid, outcome.errorCode, outcome.message));
            boost::json::object match;
            match["match_id"] = outcome.matchId;
            match["authoritative"] = true;
            match["label"] = outcome.label;
            // The first member to join finds the list empty and gets neither field. The third gets
            // a size of 2, with itself shown only under self; a repeated join counts the joiner
            // too.
            if (!outcome.others.empty()) {
                match["size"] = static_cast<int64_t>(outcome.others.size());
                match["presences"] = envelopes::PresenceArray(outcome.others);
            }
            match["self"] = envelopes::PresenceObject(outcome.self);
            boost::json::object reply = WithCid(cid);
            reply["match"] = std::move(match);
            Reply(boost::json::serialize(reply));
        });
        return;
    }
    if (member == "match_leave") {
        Fields f(body, {"match_id"});
        std::string matchId;
        if (!f.String("match_id", matchId)) return Malformed();
        std::string uuid, node;
        if (!MatchRegistry::ParseMatchId(matchId, uuid, node))
            return Reply(envelopes::Error(cid, 3, "Invalid match ID"));
        // The registry ignores a match that does not exist or that the session is not in, so the
        // client gets the same acknowledgement either way.
        _matches.Leave(_presence.sessionId, matchId);
        return Reply(boost::json::serialize(WithCid(cid)));
    }
    if (member == "match_data_send") {
        Fields f(body, {"match_id", "op_code", "data", "presences", "reliable"});
        std::string matchId, data64;
        bool reliable = false;
        int64_t opCode = 0;
        if (!f.String("match_id", matchId) || !f.String("data", data64) || !f.Bool("reliable", reliable))
            return Malformed();
        if (const auto* op = f.Get("op_code"); op && !wire::ReadInt64(*op, opCode)) return Malformed();
        // Only the type is checked; the list is not passed on, and the handler decides who
        // receives what.
        if (const auto* p = f.Get("presences"); p && !p->is_array()) return Malformed();
        auto data = crypto::Base64Decode(data64);
        if (!data) return Malformed();
        std::string uuid, node;
        // No cid on this one: the error goes out without it.
        if (!MatchRegistry::ParseMatchId(matchId, uuid, node))
            return Reply(envelopes::Error("", 3, "Invalid match ID"));
        // Success sends no reply, and neither does a drop for a non-member or a full share. A
        // missing op_code arrives as 0 and a missing reliable as false.
        _matches.Send(_presence.sessionId, matchId, opCode, std::move(*data), reliable);
        return;
    }
    if (member == "status_update") {
        Fields f(body, {"status"});
        std::string status;
        if (!f.String("status", status)) return Malformed();
        // A status of exactly 2048 bytes still passes.
        if (status.size() > 2048)
            return Reply(envelopes::Error(cid, 3, "Status must be 2048 characters or less."));
        // Only the presence of a status counts, and its text is not kept: an empty string puts the
        // user online, while null or a missing field takes the user offline.
        _directory.SetOnline(_presence.sessionId, f.Get("status") != nullptr);
        return Reply(boost::json::serialize(WithCid(cid)));
    }
}
