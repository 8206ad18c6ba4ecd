/*
 * Keeps a realtime WebSocket connection to the game server and exchanges JSON envelopes over it.
 * Connect opens it and starts ReadLoop and KeepAlive; Request gives an envelope a cid, notes a
 * waiter under it, queues the text for the single Writer and waits until HandleMessage meets the
 * same cid in an answer. Replies resume their waiter at once, while messages without a cid become
 * events that DispatchEvents runs from the frame hook. A lost connection goes through Dropped,
 * which reports it once and completes the waiters. Since a resumed waiter may destroy the socket,
 * the loops check for their owner before they touch members again.
 */
#include "engine/nakama/NakamaSocket.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/json.hpp>
#include <charconv>

#include "base/Address.hpp"
#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/nakama/NakamaClient.hpp"
#include "engine/nakama/detail/AsioAwait.hpp"
#include "engine/nakama/detail/Http.hpp"
#include "engine/nakama/detail/SocketConnection.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;
using namespace nakama_detail;

namespace {
NakamaError ClosedError() { return Make(NakamaError::Kind::Closed, "the socket is not connected"); }

// The server writes snake_case; camelCase is read too, as Nakama itself accepts both.
const json::value* Member(const json::object& o, std::string_view snake, std::string_view camel = {}) {
    // The snake_case name wins if both are there. Without a camelCase name just the one lookup is
    // made.
    if (const json::value* v = o.if_contains(snake)) return v;
    return camel.empty() ? nullptr : o.if_contains(camel);
}

// A value of another type reads as empty, the same as a missing one, so callers cannot tell the
// two apart.
std::string Text(const json::object& o, std::string_view snake, std::string_view camel = {}) {
    const json::value* v = Member(o, snake, camel);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Gives an empty presence for anything but an object, and leaves single fields empty when they are
// missing.
UserPresence ReadPresence(const json::value& v) {
    UserPresence p;
    if (!v.is_object()) return p;
    const json::object& o = v.as_object();
    p.userId = Text(o, "user_id", "userId");
    p.sessionId = Text(o, "session_id", "sessionId");
    p.username = Text(o, "username");
    return p;
}

std::vector<UserPresence> ReadPresences(const json::object& o, std::string_view key) {
    std::vector<UserPresence> list;
    const json::value* v = o.if_contains(key);
    if (!v || !v->is_array()) return list;
    // A malformed entry stays in the list as an empty presence, so the list is as long as the
    // server's array; JoinMatch falls back on that length for the match size.
    for (const json::value& entry : v->as_array()) list.push_back(ReadPresence(entry));
    return list;
}

// 64-bit numbers come as strings; numbers are read as well.
std::optional<int64_t> ReadInt64(const json::value* v) {
    // An absent number is 0, as the server leaves default values out. nullopt is kept for a value
    // that is there but cannot be read.
    if (!v) return int64_t(0);
    if (v->is_int64()) return v->as_int64();
    if (v->is_string()) {
        const json::string& s = v->as_string();
        int64_t out = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole text must be used up: "12" gives 12, while "12x", an empty string or a number
        // beyond 64 bits gives nullopt.
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return out;
    }
    return std::nullopt;
}

// Frees the sender of a queued item when the writer ends without finishing it (the socket was
// destroyed while it wrote): the sender's frame holds the item's pending value, so only this
// lets it go.
template <class T>
struct AbandonUnlessSet {
    // A reference into the queued item, so the guard must be declared after the item, to be
    // destroyed before it.
    const Pending<T>& pending;
    ~AbandonUnlessSet() {
        // Once the value is set the sender has been resumed, and there is nothing left to let go.
        if (!pending.IsSet()) pending.Abandon();
    }
};

// Gives a Server error even when the member is not an object, so that an error answer cannot pass
// for a success.
NakamaError ReadErrorMember(const json::value& v) {
    NakamaError e = Make(NakamaError::Kind::Server, "");
    if (!v.is_object()) return e;
    const json::object& o = v.as_object();
    // An error without a code is code 0: the server leaves default values out.
    if (const json::value* code = o.if_contains("code"); code && code->is_int64())
        e.code = int(code->as_int64());
    e.message = Text(o, "message");
    return e;
}
}  // namespace

// The frame hook is what runs the queued events. Without an application no hook is added, and
// events stay queued until DispatchEvents is called directly.
NakamaSocket::NakamaSocket(const NakamaClient& client, SocketSettings settings)
    : _client(client), _settings(settings) {
    if (Application::Exists())
        _hook = Application::Current().AddHook(FrameStage::Network, [this] { DispatchEvents(); });
}

NakamaSocket::~NakamaSocket() {
    // The hook captures this, so it must not outlive the socket.
    if (_hook && Application::Exists()) Application::Current().RemoveHook(_hook);
    if (_connection) {
        // Cleared first, so that the loops still holding the connection find it closed.
        _connection->open = false;
        _connection->CloseNow();
        // Abandoned and not set: setting a result would resume the waiters in the middle of this
        // destructor. A message being written is no longer in outgoing; the guard in Writer lets
        // go of that one.
        for (auto& [cid, reply] : _connection->pending) reply.Abandon();
        for (auto& item : _connection->outgoing) item.done.Abandon();
        _connection->pending.clear();
        _connection->outgoing.clear();
    }
}

bool NakamaSocket::IsConnected() const { return _connection && _connection->open; }

// Takes the client's own events, connected and closed, past the flood limits, so a full queue
// cannot swallow them.
void NakamaSocket::Queue(std::function<void()> event) { _events.push_back(std::move(event)); }

// Drops the event when it would go over a limit and just marks the connection; ReadLoop closes it
// after HandleMessage has returned. The message's text size stands for the event's cost. With the
// defaults the 257th waiting event is too many, and 16 messages of 262144 bytes fill the 4 MiB
// exactly, so a 17th is too many as well.
void NakamaSocket::QueueEvent(Connection& connection, std::size_t bytes, std::function<void()> event) {
    if (_events.size() >= _settings.maxQueuedEvents || _queuedBytes + bytes > _settings.maxQueuedBytes) {
        connection.flooded = true;
        return;
    }
    _queuedBytes += bytes;
    _events.push_back(std::move(event));
}

void NakamaSocket::DispatchEvents() {
    std::deque<std::function<void()>> events;
    // Swapped out first, because a handler may queue further events. Those wait for the next
    // dispatch and do not disturb this loop.
    events.swap(_events);
    // The byte budget starts anew with the emptied queue, so it covers what arrives between two
    // dispatches.
    _queuedBytes = 0;
    for (auto& event : events) {
        try {
            event();
        } catch (const std::exception& e) {
            // One handler's exception is logged and the events after it still run.
            Log::Exception("socket event handler: {}", e.what());
        }
    }
}

// Succeeds at once when already connected, without a second onConnected. The token is put into the
// URL here, so a later refresh of the session does not reach a connection that is already open.
Task<NakamaStatus> NakamaSocket::Connect(Session session, bool appearOnline, int connectTimeoutSeconds,
                                         std::string langTag) {
    if (IsConnected()) co_return NakamaOk{};
    // _connection is assigned only after the opening wait, so IsConnected cannot see an attempt
    // under way. Without this flag two calls could each open a connection.
    if (_connecting) co_return Make(NakamaError::Kind::Settings, "the socket is already connecting");
    // A copy: the connection reads the settings on the way, and the client may go meanwhile.
    const ClientSettings s = _client.Settings();
    const bool tls = s.UsesTls();
    if (std::string why = CheckTransport(tls, s.host); !why.empty())
        co_return Make(NakamaError::Kind::Settings, why);
    auto& io = Application::Current().IoContext();
    std::shared_ptr<Connection> connection;
    if (tls) {
        std::string error;
        // The context is made anew for this connection and handed over to it; the client's own
        // context is not used.
        auto tlsContext = MakeTlsContext(s.caFile, error);
        if (!tlsContext) co_return Make(NakamaError::Kind::Settings, error);
        connection = MakeTlsConnection(io, std::move(tlsContext));
    } else {
        connection = MakePlainConnection(io);
    }
    std::string target = "/ws?lang=" + UrlEncode(langTag) + "&status=" + (appearOnline ? "true" : "false") +
                         "&token=" + UrlEncode(session.AuthToken());

    // Set after the last early return for bad settings and cleared right after the wait, so a
    // failed attempt does not block the next one.
    _connecting = true;
    bool timedOut = false;
    // CloseNow makes the opening end with an error, which resumes this method.
    Deadline deadline([&] {
        timedOut = true;
        connection->CloseNow();
    });
    deadline.Start(connectTimeoutSeconds * 1000);
    Task<NakamaStatus> open = connection->Open(s, target, _settings.maxMessageBytes);
    NakamaStatus status = co_await open;
    deadline.Finish();
    _connecting = false;
    // Looked at before the status: after a timeout the connection has been closed, whatever the
    // opening itself reports.
    if (timedOut) co_return Make(NakamaError::Kind::Timeout, "connect: no answer in time");
    if (!status) co_return status;

    _connection = connection;
    // Queued before ReadLoop starts, so onConnected runs ahead of the events of this connection.
    // The handler is looked up at dispatch, so it may still be assigned until then.
    Queue([this] {
        if (onConnected) onConnected();
    });
    // Both loops run detached and end by themselves when the connection closes or the socket is
    // gone.
    ReadLoop(connection).Forget();
    KeepAlive(connection).Forget();
    co_return NakamaOk{};
}

// Handles one message per round and is the one place that reads. Its shared_ptr keeps the
// connection alive through the wait, even after _connection has been reset.
Task<void> NakamaSocket::ReadLoop(std::shared_ptr<Connection> connection) {
    beast::flat_buffer buffer;
    for (;;) {
        Task<beast::error_code> read = connection->Read(buffer);
        beast::error_code error = co_await read;
        if (error) {
            // An orderly close gets the short reason "closed". If Writer or KeepAlive dropped the
            // connection before, this second Dropped does nothing and their reason stands.
            std::string reason = error == websocket::error::closed ? "closed" : error.message();
            Dropped(connection, reason);
            co_return;
        }
        std::string text = beast::buffers_to_string(buffer.data());
        // Emptied before the next read, which would otherwise append its message to this one.
        buffer.consume(buffer.size());
        // A reply resumes its waiter at once, and what that runs may destroy the socket.
        if (connection->open) HandleMessage(*connection, text);
        // Ends the loop if the socket was destroyed meanwhile, so it must stay ahead of the uses
        // of _settings and Dropped below.
        co_await CancelIfOwnerGone{};
        // The flag is acted on here, once HandleMessage is done with the connection, and not in
        // the middle of its work.
        if (connection->flooded) {
            Log::Warning(
                "NakamaSocket: the server sent more than {} messages or {} bytes between two frames; closing "
                "the connection",
                _settings.maxQueuedEvents, _settings.maxQueuedBytes);
            Dropped(connection, "the server sent too much at once");
            co_return;
        }
    }
}

// Holds the connection weakly, so that the long wait does not keep a dead one alive. The loop
// belongs to the connection it was started for and cannot ping or drop a later one.
Task<void> NakamaSocket::KeepAlive(std::weak_ptr<Connection> weak) {
    for (;;) {
        Task<void> wait = Delay(_settings.keepAliveMilliseconds);
        co_await wait;
        std::shared_ptr<Connection> connection = weak.lock();
        if (!connection || !connection->open) co_return;
        // The last ping went unanswered for a whole interval: the connection is dead.
        if (!connection->awaitingPong.empty()) {
            Dropped(connection, "no answer to the keep-alive ping");
            co_return;
        }
        // Taken from the same counter as the requests' cids, so a pong cannot be mistaken for a
        // reply. It is noted before the ping is queued, so that the answer finds it. The result of
        // Enqueue is not needed: Writer drops the connection itself when a send fails.
        connection->awaitingPong = std::to_string(_nextCid++);
        json::object envelope;
        envelope["cid"] = connection->awaitingPong;
        envelope["ping"] = json::object();
        Enqueue(connection, json::serialize(envelope));
    }
}

// Returns a value that completes when the text has been written, not when the server has answered.
// The copy in the queued item and the one returned stand for the same result.
Pending<NakamaStatus> NakamaSocket::Enqueue(const std::shared_ptr<Connection>& connection, std::string text) {
    Connection::Outgoing item{std::move(text), {}};
    Pending<NakamaStatus> done = item.done;
    connection->outgoing.push_back(std::move(item));
    // A WebSocket stream allows one write at a time, so a second Writer must not start while one
    // runs. The item is pushed first, because a Writer that finds the queue empty ends at once.
    if (!connection->writing) Writer(connection).Forget();
    return done;
}

// Sends the queue in order and ends when it is empty; the next Enqueue starts a new one. There is
// no wait between the last look at the queue and clearing writing, so no message can slip in
// between and be left lying.
Task<void> NakamaSocket::Writer(std::shared_ptr<Connection> connection) {
    connection->writing = true;
    while (connection->open && !connection->outgoing.empty()) {
        // Moved out before the wait, since Dropped and the destructor empty the queue while a
        // write is under way.
        Connection::Outgoing item = std::move(connection->outgoing.front());
        connection->outgoing.pop_front();
        const AbandonUnlessSet<NakamaStatus> letGo{item.done};
        bool timedOut = false;
        Deadline deadline([&] {
            timedOut = true;
            connection->CloseNow();
        });
        // The limit applies to each message. One that is not written in time costs the whole
        // connection, because closing it is what ends the write.
        deadline.Start(_settings.sendTimeoutMilliseconds);
        Task<beast::error_code> write = connection->Write(item.text);
        beast::error_code error = co_await write;
        deadline.Finish();
        if (error) {
            // This sender learns the real cause before Dropped completes the others with a plain
            // Closed error.
            item.done.Set(timedOut ? Make(NakamaError::Kind::Timeout, "send: not sent in time")
                                   : TransportError(error, "send"));
            // Setting the result has resumed the sender, which may have destroyed the socket;
            // Dropped needs it alive.
            co_await CancelIfOwnerGone{};
            Dropped(connection, timedOut ? "send timed out" : error.message());
            break;
        }
        // The sender resumes at once, and what that runs may destroy the socket.
        item.done.Set(NakamaOk{});
        co_await CancelIfOwnerGone{};
    }
    connection->writing = false;
}

// Where ReadLoop, KeepAlive and Writer report a lost connection; the first to call wins and later
// calls return at once. Callers pass their own shared_ptr and not _connection, which is reset here
// while the connection is still in use.
void NakamaSocket::Dropped(const std::shared_ptr<Connection>& connection, const std::string& reason) {
    if (!connection->open) return;
    connection->open = false;
    connection->CloseNow();
    // Compared first, so that a later connection would not be thrown away on account of an old
    // one.
    if (_connection == connection) _connection.reset();
    Queue([this, reason] {
        if (onClosed) onClosed(reason);
    });
    // Waiters resume now, with the connection already gone.
    auto pending = std::move(connection->pending);
    // Both containers are moved into locals, and members are not touched after this. A resumed
    // waiter may send again, reconnect or destroy the socket while the loops below are still
    // running.
    auto outgoing = std::move(connection->outgoing);
    for (auto& [cid, reply] : pending) reply.Set(ClosedError());
    for (auto& item : outgoing) item.done.Set(ClosedError());
}

// Starts the closing and returns without waiting. Reporting it is left to ReadLoop, whose read
// ends with the connection. Does nothing when there is no connection.
void NakamaSocket::Close() {
    if (!_connection) return;
    std::shared_ptr<Connection> connection = _connection;
    connection->CloseGracefully().Forget();
}

// Sorts a message by its members, the cid first, so a reply goes to its waiter and does not become
// an event. A message that cannot be read is reported through onError and leaves the connection
// open.
void NakamaSocket::HandleMessage(Connection& connection, const std::string& text) {
    json::error_code ec;
    json::value root = json::parse(text, ec);
    if (ec || !root.is_object()) {
        QueueEvent(connection, text.size(), [this] {
            if (onError)
                onError(
                    Make(NakamaError::Kind::Protocol, "the server sent a message that is not a JSON object"));
        });
        return;
    }
    const json::object& envelope = root.as_object();
    if (const json::value* cid = envelope.if_contains("cid"); cid && cid->is_string()) {
        std::string id(cid->as_string());
        // Whatever the answer to the ping holds, even an error, it shows that the server is still
        // there.
        if (id == connection.awaitingPong) {
            connection.awaitingPong.clear();
            return;
        }
        auto it = connection.pending.find(id);
        // Nobody waits for this cid, as with a second reply to the same request, so the message is
        // dropped.
        if (it == connection.pending.end()) return;
        // Copied out and erased before Set, which resumes the waiter at once and may change the
        // map or destroy the socket. Nothing after Set may touch a member.
        Pending<NakamaResult<std::string>> reply = it->second;
        connection.pending.erase(it);
        reply.Set(text);
        return;
    }
    if (const json::value* data = Member(envelope, "match_data", "matchData"); data && data->is_object()) {
        const json::object& o = data->as_object();
        MatchState state;
        state.matchId = Text(o, "match_id", "matchId");
        auto opCode = ReadInt64(Member(o, "op_code", "opCode"));
        auto bytes = Base64::Decode(Text(o, "data"));
        // A message with one bad part is reported as a whole and not delivered half read. A
        // missing op code is fine and counts as 0.
        if (!opCode || !bytes) {
            QueueEvent(connection, text.size(), [this] {
                if (onError)
                    onError(Make(NakamaError::Kind::Protocol, "a match message has a bad op code or data"));
            });
            return;
        }
        state.opCode = *opCode;
        state.data = std::move(*bytes);
        // Stays empty when the message names no sender, so a handler can tell that from a named
        // one.
        if (const json::value* p = o.if_contains("presence")) state.presence = ReadPresence(*p);
        if (const json::value* r = o.if_contains("reliable"); r && r->is_bool())
            state.reliable = r->as_bool();
        // The state moves into the event, as it has to last until the dispatch. The same goes for
        // the presence event below.
        QueueEvent(connection, text.size(), [this, state = std::move(state)] {
            if (onMatchState) onMatchState(state);
        });
        return;
    }
    if (const json::value* event = Member(envelope, "match_presence_event", "matchPresenceEvent");
        event && event->is_object()) {
        const json::object& o = event->as_object();
        MatchPresenceEvent presence;
        presence.matchId = Text(o, "match_id", "matchId");
        presence.joins = ReadPresences(o, "joins");
        presence.leaves = ReadPresences(o, "leaves");
        QueueEvent(connection, text.size(), [this, presence = std::move(presence)] {
            if (onMatchPresence) onMatchPresence(presence);
        });
        return;
    }
    // An error without a cid belongs to no request, so it goes to onError. One with a cid was
    // passed to its waiter above, and Request reads it there.
    if (const json::value* error = envelope.if_contains("error")) {
        NakamaError e = ReadErrorMember(*error);
        QueueEvent(connection, text.size(), [this, e] {
            if (onError) onError(e);
        });
    }
    // Anything else (status events, notifications) is not ours to handle.
}

// Sends {"cid":"7","match_join":{...}} and gives back the answering member as JSON text. The body
// is put in as it is, so it must already be valid JSON, and member must need no escaping.
Task<NakamaResult<std::string>> NakamaSocket::Request(std::string member, std::string body) {
    if (!IsConnected()) co_return ClosedError();
    std::string cid = std::to_string(_nextCid++);
    std::string envelope =
        "{\"cid\":" + json::serialize(json::value(json::string(cid))) + ",\"" + member + "\":" + body + "}";
    Pending<NakamaResult<std::string>> reply;
    // Noted before the envelope is queued, so that the reply finds its waiter however soon it
    // comes.
    _connection->pending[cid] = reply;
    Pending<NakamaStatus> sent = Enqueue(_connection, std::move(envelope));
    // Only the pending values are held across the waits, never the connection: a reply that
    // never comes is completed when the connection drops.
    NakamaStatus status = co_await sent;
    // A failed send ends the call with its own cause. The entry in pending is cleared by Dropped,
    // which Writer calls after a failed write.
    if (!status) co_return status.Error();
    NakamaResult<std::string> answer = co_await reply;
    if (!answer) co_return answer.Error();
    json::error_code ec;
    // ec is not looked at, and as_object relies on HandleMessage, which completes a reply only
    // with text that has parsed as an object.
    json::value root = json::parse(answer.Value(), ec);
    const json::object& o = root.as_object();
    if (const json::value* error = o.if_contains("error")) co_return ReadErrorMember(*error);
    // A join is answered under "match" and not under the name it was sent with.
    const json::value* result = o.if_contains(member == "match_join" ? "match" : member);
    // A bare answer such as {"cid":"8"} is a success and gives "{}".
    co_return result ? json::serialize(*result) : std::string("{}");
}

// The metadata member is left out when there is none to send. Fields the answer lacks keep their
// defaults.
Task<NakamaResult<NakamaMatch>> NakamaSocket::JoinMatch(std::string matchId,
                                                        std::map<std::string, std::string> metadata) {
    json::object join;
    join["match_id"] = matchId;
    if (!metadata.empty()) {
        json::object m;
        for (const auto& [key, value] : metadata) m[key] = value;
        join["metadata"] = std::move(m);
    }
    Task<NakamaResult<std::string>> request = Request("match_join", json::serialize(join));
    auto answer = co_await request;
    if (!answer) co_return answer.Error();
    // The parse that throws is enough here, since the text was serialized by Request. The value
    // may still be something other than an object, such as null.
    json::value root = json::parse(answer.Value());
    if (!root.is_object()) co_return Make(NakamaError::Kind::Protocol, "the join answer is not an object");
    const json::object& o = root.as_object();
    NakamaMatch match;
    match.matchId = Text(o, "match_id", "matchId");
    if (const json::value* a = o.if_contains("authoritative"); a && a->is_bool())
        match.authoritative = a->as_bool();
    match.label = Text(o, "label");
    match.presences = ReadPresences(o, "presences");
    // The count of presences stands in until the server gives a size: two presences and a size of
    // 3 make 3, without a size 2.
    match.size = static_cast<int>(match.presences.size());
    if (const json::value* size = o.if_contains("size"); size && size->is_int64())
        match.size = int(size->as_int64());
    if (const json::value* self = o.if_contains("self")) match.self = ReadPresence(*self);
    co_return match;
}

// Succeeds once the server has answered without an error; what the answer holds is ignored.
Task<NakamaStatus> NakamaSocket::LeaveMatch(std::string matchId) {
    json::object leave;
    leave["match_id"] = matchId;
    Task<NakamaResult<std::string>> request = Request("match_leave", json::serialize(leave));
    auto answer = co_await request;
    if (!answer) co_return answer.Error();
    co_return NakamaOk{};
}

// Success means the message was written to the connection, not that the match received it.
Task<NakamaStatus> NakamaSocket::SendMatchState(std::string matchId, int64_t opCode, std::string data) {
    if (!IsConnected()) co_return ClosedError();
    json::object send;
    send["match_id"] = matchId;
    // Sent as a string because many JSON readers lose precision in numbers above 2^53; ReadInt64
    // accepts the same form on the way in.
    send["op_code"] = std::to_string(opCode);
    // Raw bytes are not valid JSON text, hence Base64. Empty data is left out.
    if (!data.empty()) send["data"] = Base64::Encode(data);
    json::object envelope;
    envelope["match_data_send"] = std::move(send);
    // No reply ever comes for match data, so it carries no cid.
    Pending<NakamaStatus> sent = Enqueue(_connection, json::serialize(envelope));
    NakamaStatus status = co_await sent;
    co_return status;
}

// Waits under a cid in pending like other requests and leaves awaitingPong alone, so it does not
// disturb the keep-alive.
Task<NakamaStatus> NakamaSocket::Ping() {
    Task<NakamaResult<std::string>> request = Request("ping", "{}");
    auto answer = co_await request;
    if (!answer) co_return answer.Error();
    co_return NakamaOk{};
}
