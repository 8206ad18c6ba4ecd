/*
 * Turns calls to the game server into HTTP exchanges over Boost.Beast and hands back a
 * NakamaResult instead of throwing. A public call builds a target, an authorization header and a
 * JSON body, gives them to Send, and reads the JSON of a 200 answer into a record. Send checks the
 * settings, builds one message and runs Exchange with it on a new connection per attempt, until
 * the outcome is final or the retries run out. Calls that take a session wait for RefreshIfNeeded
 * first, which may change the shared Session in place, so they read the bearer token after that
 * wait.
 */
#include "engine/nakama/NakamaClient.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/version.hpp>
#include <boost/json.hpp>

#include "base/Address.hpp"
#include "base/Base64.hpp"
#include "base/Random.hpp"
#include "base/Zlib.hpp"
#include "engine/core/Application.hpp"
#include "engine/nakama/detail/AsioAwait.hpp"
#include "engine/nakama/detail/Http.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using namespace nakama_detail;

// The context stays null until the first https call builds it, and is then shared by later calls.
// When building fails, error holds the reason and the context stays null, so the next call tries
// again.
struct NakamaClient::Tls {
    // Shared with the calls under way, whose streams use it after the client may have gone.
    std::shared_ptr<asio::ssl::context> context;
    std::string error;
};

namespace {
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// The server's error body gives a gRPC code and a message; anything else keeps the status.
NakamaError ServerError(int status, const std::string& body) {
    // The starting point when the body is no help, such as a proxy's HTML page: a 502 then reads
    // "HTTP 502". Code and message are replaced independently below, so a body with just a message
    // still gives that message.
    NakamaError e = Make(NakamaError::Kind::Server, "HTTP " + std::to_string(status), status);
    json::error_code ec;
    json::value root = json::parse(body, ec);
    if (ec || !root.is_object()) return e;
    const json::object& o = root.as_object();
    // Integers that fit 64 signed bits count; a fraction or a string leaves the code as it was.
    if (const json::value* code = o.if_contains("code"); code && code->is_int64())
        e.code = int(code->as_int64());
    if (const json::value* message = o.if_contains("message"); message && message->is_string()) {
        e.message = std::string(message->as_string());
    }
    return e;
}

// Absent, null and non-string fields all give nullopt. The caller decides what that means:
// ReadSession fails without a token but takes an empty refresh token.
std::optional<std::string> StringField(const json::object& o, const char* key) {
    const json::value* v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

// Shared by login and refresh. Just the token is required; a missing refresh_token becomes an
// empty string, which SessionRefresh takes as the sign to put the old one back and RefreshIfNeeded
// as "cannot refresh".
NakamaResult<Session> ReadSession(const std::string& body) {
    json::error_code ec;
    json::value root = json::parse(body, ec);
    if (ec || !root.is_object())
        return Make(NakamaError::Kind::Protocol, "the session answer is not a JSON object");
    const json::object& o = root.as_object();
    auto token = StringField(o, "token");
    if (!token) return Make(NakamaError::Kind::Protocol, "the session answer has no token");
    bool created = false;
    if (const json::value* c = o.if_contains("created"); c && c->is_bool()) created = c->as_bool();
    auto session = Session::Restore(*token, StringField(o, "refresh_token").value_or(""), created);
    if (!session) return Make(NakamaError::Kind::Protocol, "the session token cannot be read");
    return *session;
}

// One request on a fresh connection, bounded by the timeout on the engine clock.
template <class Stream>
Task<NakamaResult<NakamaClient::Response>> Exchange(Stream& stream, beast::tcp_stream& lowest,
                                                    const ClientSettings& s, HttpRequest& request, bool tls) {
    // Set by the deadline and read by fail. Closing the socket makes the operation under way end
    // with an error of its own, and this flag is what tells that apart from a real network
    // failure.
    bool timedOut = false;
    Deadline deadline([&] {
        timedOut = true;
        beast::error_code ignored;
        lowest.socket().close(ignored);
    });
    // One deadline spans connect, handshake, write and read, so the timeout bounds the attempt and
    // not the single step. Send starts a new one per attempt: with 5000 ms and 2 retries a call
    // can take about 15 s plus the backoff.
    deadline.Start(s.timeoutMilliseconds);
    // sent: whether any of the request may have reached the server.
    auto fail = [&](const beast::error_code& error, const char* what,
                    bool sent) -> NakamaResult<NakamaClient::Response> {
        NakamaError e = timedOut ? Make(NakamaError::Kind::Timeout, std::string(what) + ": no answer in time")
                                 : TransportError(error, what);
        e.sent = sent;
        return e;
    };

    Task<beast::error_code> connect = Connect(lowest, s.host, s.port, tls);
    if (beast::error_code error = co_await connect) co_return fail(error, "connect", false);
    // A plain tcp_stream has no handshake or native TLS handle, so this branch must not even be
    // compiled for it.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        // Has to come before the handshake, which works with what is set on the handle. Failing
        // here is a Settings error, so Send does not retry it.
        if (!PrepareTls(stream.native_handle(), s.host))
            co_return Make(NakamaError::Kind::Settings, "cannot set up TLS for " + s.host);
        auto handshake = Await([&](auto handler) {
            stream.async_handshake(asio::ssl::stream_base::client, std::move(handler));
        });
        auto [error, ignored] = co_await handshake;
        // The HTTP request is written after the handshake, so sent is false and even an
        // OnlyIfNotSent call may try again.
        if (error) co_return fail(error, "TLS handshake", false);
    }
    {
        auto write = Await([&](auto handler) { http::async_write(stream, request, std::move(handler)); });
        auto [error, written] = co_await write;
        // A write that failed after part of the request went out counts as sent, because the
        // server may have seen that part.
        if (error) co_return fail(error, "send", written > 0);
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Limits the body as it arrives, before decompression. A body over the limit ends the read
    // with an error of Beast's HTTP category, so it becomes a Protocol error below and is not
    // retried.
    parser.body_limit(s.maxResponseBytes);
    auto read = Await([&](auto handler) { http::async_read(stream, buffer, parser, std::move(handler)); });
    auto [error, ignored] = co_await read;
    deadline.Finish();
    // The outcome is already known here, and the server may have closed its side first, so errors
    // from shutdown and close are dropped.
    beast::error_code closeError;
    lowest.socket().shutdown(asio::ip::tcp::socket::shutdown_both, closeError);
    lowest.socket().close(closeError);
    if (error) {
        // Checked before the error's category: after a timeout the error is just a by-product of
        // the deadline closing the socket.
        if (timedOut) co_return fail(error, "receive", true);
        // Bytes that are not HTTP will not turn into HTTP on a second try.
        if (error.category() == beast::error_code(http::error::bad_version).category() &&
            error != http::error::end_of_stream && error != http::error::partial_message) {
            NakamaError e = Make(NakamaError::Kind::Protocol, "the answer is not HTTP: " + error.message());
            e.sent = true;
            co_return e;
        }
        co_return fail(error, "receive", true);
    }
    HttpResponse response = parser.release();
    std::string body = std::move(response.body());
    // A missing header reads as empty and matches neither name; a body with another encoding is
    // passed on as it came.
    std::string encoding(response[http::field::content_encoding]);
    if (encoding == "gzip" || encoding == "deflate") {
        // Servers disagree on whether "deflate" means raw deflate data or data in a zlib wrapper,
        // so that name asks for the format covering both.
        const ZlibFormat format = encoding == "gzip" ? ZlibFormat::Gzip : ZlibFormat::DeflateOrZlib;
        // The limit is passed again because the parser counted compressed bytes, and a few
        // kilobytes of gzip can unpack to megabytes.
        auto decoded = Zlib::Decompress(body, format, s.maxResponseBytes);
        if (!decoded) {
            NakamaError e =
                Make(NakamaError::Kind::Protocol, "the answer's " + encoding + " body cannot be decoded");
            e.sent = true;
            co_return e;
        }
        body = std::move(*decoded);
    }
    int status = static_cast<int>(response.result_int());
    // Comes after decoding so that ServerError can read a compressed error body. Anything but 200
    // is an error, other 2xx codes and redirects included.
    if (status != 200) {
        NakamaError e = ServerError(status, body);
        e.sent = true;
        co_return e;
    }
    co_return NakamaClient::Response{status, std::move(body)};
}
}  // namespace

// Neither connects nor loads certificates. A bad caFile or scheme therefore shows up as a Settings
// error of the first call, not here.
NakamaClient::NakamaClient(ClientSettings settings)
    : _settings(std::move(settings)), _tls(std::make_unique<Tls>()) {}
// Defined here because unique_ptr needs the complete Tls to delete it, and the header just
// declares it.
NakamaClient::~NakamaClient() = default;

std::string NakamaClient::SocketTarget() const {
    return std::string(_settings.UsesTls() ? "wss://" : "ws://") +
           Address::HostPort(_settings.host, _settings.port);
}

// HTTP Basic expects "user:password"; the server key is the user and the password is empty, so the
// colon must stay. Login and refresh use this, as neither can count on a valid session token.
std::string NakamaClient::BasicAuthorization() const {
    return "Basic " + Base64::Encode(_settings.serverKey + ":");
}

// Retries by the same message: it is built and compressed once, and the loop sends it again on a
// new stream. The request is taken by value since it must last across the waits.
Task<NakamaResult<NakamaClient::Response>> NakamaClient::Send(Request request) {
    const bool tls = _settings.UsesTls();
    // UsesTls is true for exactly "https", so without this check a scheme such as "HTTPS" would be
    // taken for plain http.
    if (_settings.scheme != "http" && _settings.scheme != "https") {
        co_return Make(NakamaError::Kind::Settings, "unknown scheme " + _settings.scheme);
    }
    if (std::string why = CheckTransport(tls, _settings.host); !why.empty())
        co_return Make(NakamaError::Kind::Settings, why);
    // There is no wait between the test and the assignment, so two calls on the main thread cannot
    // both build a context.
    if (tls && !_tls->context) {
        _tls->context = MakeTlsContext(_settings.caFile, _tls->error);
        if (!_tls->context) co_return Make(NakamaError::Kind::Settings, _tls->error);
    }

    // Any method other than "GET" is sent as POST. 11 is Beast's way to write HTTP/1.1.
    HttpRequest message(request.method == "GET" ? http::verb::get : http::verb::post, request.target, 11);
    message.set(http::field::host, Address::HostPort(_settings.host, _settings.port));
    message.set(http::field::user_agent, "racer/" RACER_VERSION);
    message.set(http::field::accept, "application/json");
    if (_settings.acceptCompressedResponses) message.set(http::field::accept_encoding, "gzip");
    if (!request.authorization.empty()) message.set(http::field::authorization, request.authorization);
    // Asks the server to close after the answer, in keeping with the one connection per attempt.
    message.keep_alive(false);
    // A GET goes out without a body, whatever the request holds.
    if (message.method() == http::verb::post) {
        message.set(http::field::content_type, "application/json");
        if (_settings.compressRequests && !request.body.empty()) {
            message.set(http::field::content_encoding, "gzip");
            message.body() = Zlib::Compress(request.body, ZlibFormat::Gzip);
        } else {
            message.body() = request.body;
        }
        // Sets Content-Length from the body, so it must follow the choice between compressed and
        // plain.
        message.prepare_payload();
    }

    auto& io = Application::Current().IoContext();
    // The exchange reads these on the way, and the client may go meanwhile.
    const ClientSettings settings = _settings;
    const std::shared_ptr<asio::ssl::context> tlsContext = _tls->context;
    // Attempts count from 0: with maxRetries 2 the attempts are 0, 1 and 2, and the last returns
    // its result whatever it is. With 0 there is a single attempt.
    for (int attempt = 0;; ++attempt) {
        // Declared outside the branches so that the stream, and with it the connection, is gone
        // before the backoff wait.
        std::optional<NakamaResult<Response>> result;
        if (tls) {
            beast::ssl_stream<beast::tcp_stream> stream(io, *tlsContext);
            Task<NakamaResult<Response>> exchange =
                Exchange(stream, beast::get_lowest_layer(stream), settings, message, true);
            result.emplace(co_await exchange);
        } else {
            beast::tcp_stream stream(io);
            Task<NakamaResult<Response>> exchange = Exchange(stream, stream, settings, message, false);
            result.emplace(co_await exchange);
        }
        // A 4xx, an unreadable answer and a Settings error are not transient, so they return from
        // the first attempt.
        if (result->Ok() || !result->Error().IsTransient() || attempt >= _settings.maxRetries)
            co_return std::move(*result);
        // A lost answer to a call that must run once is given up rather than risked twice.
        if (request.resend == Resend::OnlyIfNotSent && result->Error().sent) co_return std::move(*result);
        // Exponential backoff with jitter: half the step fixed, half random.
        int step = _settings.retryBaseDelayMilliseconds << attempt;
        Task<void> backoff = Delay(step / 2 + Random::Range(0, step / 2 + 1));
        co_await backoff;
    }
}

// The device id travels in the body, the username and the create flag in the query. An empty
// username is left out. Resend keeps its default, so a login whose answer was lost is sent again.
Task<NakamaResult<Session>> NakamaClient::AuthenticateDevice(std::string deviceId, std::string username,
                                                             bool create) {
    std::string target = std::string("/v2/account/authenticate/device?create=") + (create ? "true" : "false");
    if (!username.empty()) target += "&username=" + UrlEncode(username);
    json::object body;
    body["id"] = deviceId;
    Task<NakamaResult<Response>> call = Send({"POST", target, BasicAuthorization(), json::serialize(body)});
    auto answer = co_await call;
    if (!answer) co_return answer.Error();
    co_return ReadSession(answer.Value().body);
}

// Authorized by the server key and not by the session, so it also works once the auth token has
// expired.
Task<NakamaResult<Session>> NakamaClient::SessionRefresh(std::string refreshToken) {
    json::object body;
    body["token"] = refreshToken;
    Task<NakamaResult<Response>> call =
        Send({"POST", "/v2/account/session/refresh", BasicAuthorization(), json::serialize(body)});
    auto answer = co_await call;
    if (!answer) co_return answer.Error();
    // ReadSession gives an empty refresh token when the answer has none. Left that way,
    // RefreshIfNeeded would skip this session from then on.
    auto session = ReadSession(answer.Value().body);
    // Older servers answer the same refresh token, newer ones a new one; both are fine.
    if (session && session.Value().RefreshToken().empty())
        session.Value().Update(session.Value().AuthToken(), refreshToken);
    co_return session;
}

// Reports nothing to the caller, whether it skipped, failed or refreshed. The session is held by
// shared_ptr so that it lasts through the wait.
Task<void> NakamaClient::RefreshIfNeeded(std::shared_ptr<Session> session) {
    if (!_settings.autoRefreshSession || !session || session->RefreshToken().empty()) co_return;
    int64_t now = Session::Now();
    // With the default window of 300, a token with 301 seconds left is used as it is and one with
    // 300 is refreshed. Once the refresh token itself has expired, asking would be pointless.
    if (session->SecondsLeft() > _settings.autoRefreshWindowSeconds || session->HasRefreshExpired(now))
        co_return;
    Task<NakamaResult<Session>> refresh = SessionRefresh(session->RefreshToken());
    auto refreshed = co_await refresh;
    // A failed refresh leaves the session as it is; the call itself then tells what the server thinks.
    if (!refreshed) co_return;
    // Updated in place, so the other holders of the session see the new tokens, and before the
    // callback, which is there to store them.
    session->Update(refreshed.Value().AuthToken(), refreshed.Value().RefreshToken());
    if (onSessionRefreshed) onSessionRefreshed(*session);
}

// The payload is wrapped once more as JSON: {"a":1} leaves as "{\"a\":1}", and the answer's
// payload is unwrapped the same way. Pass OnlyIfNotSent for a procedure that must not run twice.
Task<NakamaResult<std::string>> NakamaClient::Rpc(std::shared_ptr<Session> session, std::string id,
                                                  std::string payload, Resend resend) {
    if (!session) co_return Make(NakamaError::Kind::Settings, "no session");
    Task<void> refresh = RefreshIfNeeded(session);
    co_await refresh;
    // The body is the payload as a JSON string literal.
    std::string body = json::serialize(json::value(json::string(payload)));
    // The auth token is read here, after the refresh; read earlier, it could be the one just
    // replaced.
    Task<NakamaResult<Response>> call =
        Send({"POST", "/v2/rpc/" + UrlEncode(id), "Bearer " + session->AuthToken(), body, resend});
    auto answer = co_await call;
    if (!answer) co_return answer.Error();
    json::error_code ec;
    json::value root = json::parse(answer.Value().body, ec);
    if (ec || !root.is_object())
        co_return Make(NakamaError::Kind::Protocol, "the RPC answer is not a JSON object");
    const json::value* value = root.as_object().if_contains("payload");
    // A function that returns nothing is a success with an empty text, not an error.
    if (!value || value->is_null()) co_return std::string();
    if (!value->is_string())
        co_return Make(NakamaError::Kind::Protocol, "the RPC answer's payload is not a string");
    co_return std::string(value->as_string());
}

// The users come back in the server's order, and a name it leaves out has no entry, so match them
// by username and not by position.
Task<NakamaResult<std::vector<NakamaUser>>> NakamaClient::GetUsersByUsername(
    std::shared_ptr<Session> session, std::vector<std::string> usernames) {
    if (!session) co_return Make(NakamaError::Kind::Settings, "no session");
    Task<void> refresh = RefreshIfNeeded(session);
    co_await refresh;
    std::string target = "/v2/user?";
    // "ann" and "bob" give /v2/user?usernames=ann&usernames=bob& with the last & left in place. An
    // empty list still sends a request, without names.
    for (const auto& name : usernames) target += "usernames=" + UrlEncode(name) + "&";
    Task<NakamaResult<Response>> call = Send({"GET", target, "Bearer " + session->AuthToken(), ""});
    auto answer = co_await call;
    if (!answer) co_return answer.Error();
    json::error_code ec;
    json::value root = json::parse(answer.Value().body, ec);
    if (ec || !root.is_object())
        co_return Make(NakamaError::Kind::Protocol, "the user list is not a JSON object");
    std::vector<NakamaUser> users;
    const json::value* list = root.as_object().if_contains("users");
    // A missing list is an empty result and not a failure.
    if (!list || !list->is_array()) co_return users;
    for (const json::value& entry : list->as_array()) {
        // One malformed entry is skipped so that the rest of the list still arrives.
        if (!entry.is_object()) continue;
        const json::object& o = entry.as_object();
        NakamaUser user;
        auto text = [&](const char* key) { return StringField(o, key).value_or(""); };
        user.id = text("id");
        user.username = text("username");
        user.displayName = text("display_name");
        user.avatarUrl = text("avatar_url");
        user.langTag = text("lang_tag");
        user.location = text("location");
        user.timezone = text("timezone");
        user.metadata = text("metadata");
        user.createTime = text("create_time");
        user.updateTime = text("update_time");
        // A missing or non-integer count keeps the default 0, just as missing texts become empty.
        if (const json::value* v = o.if_contains("edge_count"); v && v->is_int64())
            user.edgeCount = int(v->as_int64());
        if (const json::value* v = o.if_contains("online"); v && v->is_bool()) user.online = v->as_bool();
        users.push_back(std::move(user));
    }
    co_return users;
}
