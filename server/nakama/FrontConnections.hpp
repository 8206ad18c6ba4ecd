/*
 * Carries a client from its first request to the end of its connection. HttpConnection goes from
 * Read through ReadHeader, Parse and OnRead to Respond, then back to Read under keep-alive or on
 * to Linger. Upgrade instead moves the stream into a WebSocketConnection, which passes text to a
 * RealtimeSession and writes through one queue. Pending socket operations hold a shared_ptr to
 * their connection, so it is destroyed once none is left; clock timers hold weak pointers. Both
 * kinds enter the front's set when built and leave it when destroyed.
 */
#pragma once
// The front's HTTP and WebSocket connections over any stream. Only FrontPlain.cpp and
// FrontTls.cpp include this, one stream type each, so the two compile side by side.
#include <algorithm>
#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <string_view>
#include <type_traits>

#include "base/Log.hpp"
#include "server/nakama/Compression.hpp"
#include "server/nakama/Crypto.hpp"
#include "server/nakama/FrontState.hpp"
#include "server/nakama/HttpApi.hpp"
#include "server/nakama/NakamaSettings.hpp"
#include "server/nakama/RealtimeSession.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/SessionDirectory.hpp"
#include "server/nakama/WireJson.hpp"

namespace front {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kHttpIdle = std::chrono::seconds(60);
constexpr auto kCloseAckWait = std::chrono::seconds(2);
// The request line and headers together; tokens with the largest vars allowed fit well within.
constexpr size_t kHeaderLimit = 8 * 1024;
// What a client still sends after an answer that ends its connection is read and dropped for a
// while: closing with unread bytes resets the connection, and the client may lose the answer.
constexpr auto kLingerWait = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 1024 * 1024;
// Every this many client messages count as a sign of life, as a pong does.
constexpr int kMessagesPerSignOfLife = 20;

// Partial asks for more bytes and Complete passes the header to the parser; the other two are
// refused with an answer.
enum class HeaderScan { Partial, Complete, BadLineEnd, TooLarge };

// Beast waits for the CRLF CRLF that ends a header, so one written with bare line feeds would
// hold its connection until the idle timeout: the raw header is looked at before Beast parses it.
inline HeaderScan ScanHeader(std::string_view bytes) {
    size_t end = bytes.find("\r\n\r\n");
    // For "GET / HTTP/1.1" and an empty line, end is 14 and headerEnd 18. Bytes after that belong
    // to the body and may hold bare line feeds.
    size_t headerEnd = end == std::string_view::npos ? bytes.size() : end + 4;
    // One byte beyond the limit is kept so the size check below can tell: 8192 bytes pass, while a
    // longer header is cut to 8193 and found too large.
    std::string_view header = bytes.substr(0, std::min(headerEnd, kHeaderLimit + 1));
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == '\n' && (i == 0 || header[i - 1] != '\r')) return HeaderScan::BadLineEnd;
        // A carriage return that is the last byte so far is not judged yet, as its line feed may
        // come with the next read.
        if (header[i] == '\r' && i + 1 < header.size() && header[i + 1] != '\n')
            return HeaderScan::BadLineEnd;
    }
    if (header.size() > kHeaderLimit) return HeaderScan::TooLarge;
    return end == std::string_view::npos ? HeaderScan::Partial : HeaderScan::Complete;
}

// Errors of a request that arrived but is not HTTP as it must be written; anything else (the
// peer went away, the idle timeout) leaves nobody to answer.
inline bool IsMalformed(const beast::error_code& ec) {
    using http::error;
    // The header and body limits are not in this list because OnRead gives them answers of their
    // own before it asks here.
    for (error e :
         {error::bad_line_ending, error::bad_method, error::bad_target, error::bad_version, error::bad_field,
          error::bad_value, error::bad_content_length, error::bad_transfer_encoding, error::bad_chunk,
          error::bad_chunk_extension, error::bad_obs_fold, error::multiple_content_length})
        if (ec == e) return true;
    return false;
}
// One upgraded socket: frames in and out, keep-alive pings on the server clock.
template <class Stream>
class WebSocketConnection final : public Connection,
                                  public SocketLink,
                                  public std::enable_shared_from_this<WebSocketConnection<Stream>> {
public:
    WebSocketConnection(std::shared_ptr<Front::State> front, Stream&& stream)
        : _front(std::move(front)), _ws(std::move(stream)) {
        // The set holds plain pointers and owns nothing, so the destructor has to take this one
        // out again.
        _front->connections.insert(this);
    }
    ~WebSocketConnection() override {
        _front->connections.erase(this);
        Finish();
    }

    // The object must already be owned by a shared_ptr, because shared_from_this is used here. The
    // session is created only once the handshake has succeeded; until then _session is null.
    void Start(http::request<http::string_body> request, TokenClaims claims, bool online) {
        const NakamaSettings& settings = _front->services.settings;
        // A longer message makes the read fail, and Read then ends the connection.
        _ws.read_message_max(settings.maxMessageBytes);
        _ws.auto_fragment(false);
        _ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "racer-server"); }));
        // The callback is stored inside _ws, which this object owns; a shared_ptr in it would form
        // a cycle and the connection would not be freed. Beast runs it as part of a read, so pongs
        // are noticed only while one is pending.
        std::weak_ptr<WebSocketConnection> weak = this->shared_from_this();
        _ws.control_callback([weak](websocket::frame_type kind, beast::string_view) {
            if (auto self = weak.lock(); self && kind == websocket::frame_type::pong) self->SignOfLife();
        });
        auto self = this->shared_from_this();
        _ws.async_accept(request, [self, claims = std::move(claims), online](beast::error_code ec) mutable {
            if (ec || self->_front->stopped) return self->Finish();
            // The stream still carries the idle deadline of its HTTP phase, which would cut the
            // socket off after 60 seconds. From here on the clock timers watch the client.
            beast::get_lowest_layer(self->_ws).expires_never();
            FrontServices& s = self->_front->services;
            self->_session = std::make_unique<RealtimeSession>(*self, std::move(claims), crypto::NewUuid(),
                                                               online, s.rpcs, s.matches, s.sessions);
            self->SignOfLife();
            self->Read();
        });
    }

    // Queues the text behind earlier ones. Once Close or Finish has run, it is silently discarded,
    // so the close frame stays the last one.
    void Send(std::string text) override {
        if (_closing || _finished) return;
        // The message being written still counts, as it leaves the queue only when its write is
        // done. With a limit of 16, a send that finds 16 entries drops the client. Pings and the
        // close frame are not held to this limit.
        if (_queue.size() >= _front->services.settings.outgoingQueueSize) {
            Log::Warning("realtime session {}: the client reads too slowly, dropping it", SessionId());
            return Drop();
        }
        _queue.push_back(Outgoing{Outgoing::Text, std::move(text), 0});
        Pump();
    }

    void Close(uint16_t code, std::string reason) override {
        if (_closing || _finished) return;
        // Refuses further sends, while texts queued earlier still go out ahead of the close frame.
        _closing = true;
        _queue.push_back(Outgoing{Outgoing::Close, std::move(reason), code});
        Pump();
    }

    void Drop() override {
        if (_finished) return;
        beast::error_code ignored;
        // Closing the socket makes the pending operations complete with errors, and their handlers
        // then release the connection. The session is told at once through Finish, without waiting
        // for them.
        beast::get_lowest_layer(_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(_ws).socket().close(ignored);
        Finish();
    }

private:
    // One frame waiting to be written: text is the message or the close reason, and code is used
    // by Close alone.
    struct Outgoing {
        enum Kind { Text, Ping, Close } kind;
        std::string text;
        uint16_t code;
    };

    std::string SessionId() const { return _session ? _session->SessionId() : std::string("(opening)"); }

    void Read() {
        auto self = this->shared_from_this();
        _ws.async_read(_readBuffer, [self](beast::error_code ec, size_t) {
            if (ec || self->_front->stopped) return self->Finish();
            // Binary messages are not accepted. The return starts no further read, and async_close
            // itself reads on until the peer's close frame.
            if (!self->_ws.got_text()) {
                self->_readBuffer.clear();
                return self->Close(1003, "received unexpected WebSocket message type");
            }
            std::string text = beast::buffers_to_string(self->_readBuffer.data());
            self->_readBuffer.clear();
            // Counting spares cancelling and restarting both timers for each message; every 20th
            // one does it, and a pong sets the count back to 0.
            if (++self->_messagesSinceSign >= kMessagesPerSignOfLife) self->SignOfLife();
            if (self->_session) self->_session->OnText(text);
            // If the connection was dropped while the text was handled, reading ends here. After a
            // mere Close it goes on until the stream fails.
            if (!self->_finished) self->Read();
        });
    }

    // Beast allows one write at a time, so _writing holds back the others, and each finished write
    // calls Pump for the next.
    void Pump() {
        if (_writing || _queue.empty() || _finished) return;
        _writing = true;
        auto self = this->shared_from_this();
        // The write reads directly from this entry's text, so the entry stays at the front until
        // the write is done. Adding at the back of a deque does not move it.
        Outgoing& next = _queue.front();
        auto done = [self](beast::error_code ec, size_t = 0) {
            self->_writing = false;
            if (ec) return self->Drop();
            self->_queue.pop_front();
            self->Pump();
        };
        switch (next.kind) {
            case Outgoing::Text:
                _ws.text(true);
                _ws.async_write(asio::buffer(next.text), done);
                break;
            case Outgoing::Ping:
                _ws.async_ping({}, [done](beast::error_code ec) { done(ec); });
                break;
            case Outgoing::Close:
                // A peer that never answers the close frame is not waited for long.
                beast::get_lowest_layer(_ws).expires_after(kCloseAckWait);
                _ws.async_close(
                    websocket::close_reason(static_cast<websocket::close_code>(next.code), next.text),
                    [self](beast::error_code) {
                        // Answered, failed or timed out, the close ends in Drop. The entry is not
                        // popped, as after Finish the queue is no longer written.
                        self->_writing = false;
                        self->Drop();
                    });
                break;
        }
    }

    // A pong (or enough client traffic) pushes the read deadline and the next ping forward.
    void SignOfLife() {
        // Without this check, a late pong would start timers again for a connection that has
        // already cancelled them.
        if (_finished) return;
        _messagesSinceSign = 0;
        ServerClock& clock = _front->services.clock;
        const NakamaSettings& settings = _front->services.settings;
        clock.Cancel(_pingTimer);
        clock.Cancel(_deadlineTimer);
        std::weak_ptr<WebSocketConnection> weak = this->shared_from_this();
        _pingTimer = clock.After(settings.pingPeriodMillis, [weak] {
            if (auto self = weak.lock()) self->SendPing();
        });
        _deadlineTimer = clock.After(settings.pongWaitMillis, [weak] {
            if (auto self = weak.lock()) {
                Log::Info("realtime session {}: no pong in time, dropping it", self->SessionId());
                self->Drop();
            }
        });
    }

    void SendPing() {
        if (_closing || _finished) return;
        _queue.push_back(Outgoing{Outgoing::Ping, {}, 0});
        Pump();
        // Only the ping timer is set again. The deadline stays where the last sign of life put it,
        // so a silent client gets more pings but no more time.
        std::weak_ptr<WebSocketConnection> weak = this->shared_from_this();
        _pingTimer = _front->services.clock.After(_front->services.settings.pingPeriodMillis, [weak] {
            if (auto self = weak.lock()) self->SendPing();
        });
    }

    void Finish() {
        // A failed read, a Drop and the destructor can all lead here; the flag lets only the first
        // through, so OnClosed is called at most once. It is set before that call, so a Send or
        // Drop made from there returns at once.
        if (_finished) return;
        _finished = true;
        _front->services.clock.Cancel(_pingTimer);
        _front->services.clock.Cancel(_deadlineTimer);
        if (_session) _session->OnClosed();
    }

    std::shared_ptr<Front::State> _front;
    websocket::stream<Stream> _ws;
    beast::flat_buffer _readBuffer;
    std::deque<Outgoing> _queue;
    std::unique_ptr<RealtimeSession> _session;
    ServerClock::TimerId _pingTimer = 0;
    ServerClock::TimerId _deadlineTimer = 0;
    int _messagesSinceSign = 0;
    bool _writing = false;
    // Set once a close frame is queued, when writing still goes on; _finished means the timers are
    // cancelled and the session has been told.
    bool _closing = false;
    bool _finished = false;
};

// One HTTP connection: requests in turn (keep-alive), or an upgrade to the realtime socket.
template <class Stream>
class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(std::shared_ptr<Front::State> front, Stream&& stream)
        : _front(std::move(front)), _stream(std::move(stream)) {
        _front->connections.insert(this);
    }
    ~HttpConnection() override { _front->connections.erase(this); }

    void Start() {
        // A plain stream can read at once, while a TLS stream needs its handshake first. If that
        // fails, no new operation starts and the connection is freed.
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            Read();
        } else {
            auto self = this->shared_from_this();
            beast::get_lowest_layer(_stream).expires_after(kHttpIdle);
            // The TLS stream is its own stream_base: naming it through Stream keeps the TLS
            // headers out of the plain connections' file.
            _stream.async_handshake(Stream::server, [self](beast::error_code ec) {
                if (!ec) self->Read();
            });
        }
    }

    void Drop() override {
        // No flag is needed here: the pending operation fails, its handler returns, and with it
        // goes the last shared_ptr.
        beast::error_code ignored;
        beast::get_lowest_layer(_stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(_stream).socket().close(ignored);
    }

private:
    // Every continuation checks that the front still runs: after Stop the services it points
    // to may be gone.
    void Read() {
        if (_front->stopped) return;
        // Set once per request, not per read, so header, body and answer share the 60 seconds and
        // a client that sends byte by byte gains no time.
        beast::get_lowest_layer(_stream).expires_after(kHttpIdle);
        ReadHeader();
    }

    // Bytes until the header is complete (a kept-alive connection may have them already).
    void ReadHeader() {
        auto bytes = static_cast<const char*>(_buffer.data().data());
        switch (ScanHeader(std::string_view(bytes, _buffer.size()))) {
            case HeaderScan::Complete:
                return Parse();
            case HeaderScan::BadLineEnd:
                return Refuse(HttpApi::MalformedRequest());
            case HeaderScan::TooLarge:
                return Refuse(HttpApi::HeaderTooLarge());
            case HeaderScan::Partial:
                break;
        }
        auto self = this->shared_from_this();
        // A read may bring part of the body or the next request along; those bytes stay in _buffer
        // for the parser or the next round. The scan starts over from the first byte each time,
        // which the header limit keeps short.
        _stream.async_read_some(_buffer.prepare(kHeaderLimit), [self](beast::error_code ec, size_t n) {
            if (ec || self->_front->stopped) return;
            self->_buffer.commit(n);
            self->ReadHeader();
        });
    }

    void Parse() {
        // A Beast parser handles a single message, so each request on the connection gets a fresh
        // one.
        _parser.emplace();
        _parser->header_limit(kHeaderLimit);
        _parser->body_limit(_front->services.settings.maxRequestBytes);
        auto self = this->shared_from_this();
        // Takes the bytes already in _buffer first, starting with the header just scanned.
        http::async_read(_stream, _buffer, *_parser,
                         [self](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (_front->stopped) return;
        if (ec == http::error::body_limit) return Refuse(HttpApi::BodyTooLarge());
        if (ec == http::error::header_limit) return Refuse(HttpApi::HeaderTooLarge());
        if (IsMalformed(ec)) return Refuse(HttpApi::MalformedRequest());
        if (ec) return;
        http::request<http::string_body> request = _parser->release();
        if (websocket::is_upgrade(request)) return Upgrade(std::move(request));

        HttpRequest call;
        call.method = std::string(request.method_string());
        call.target = std::string(request.target());
        // Header names are case-insensitive in HTTP, so they are stored in lower case, the form
        // looked up below. If a name is repeated, its last value stays.
        for (const auto& field : request) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            call.headers[name] = std::string(field.value());
        }
        BodyCoding accept = compression::FromAcceptEncoding(call.Header("accept-encoding"));
        bool keepAlive = request.keep_alive();
        bool head = request.method() == http::verb::head;
        auto coding = compression::FromContentEncoding(call.Header("content-encoding"));
        HttpReply reply;
        if (!coding) {
            reply = HttpApi::BadBodyCoding();
        } else {
            // The parser limited the body as it was sent; the same limit now applies to its
            // decoded size, as a small gzip body can grow far beyond it.
            auto result = compression::Decompress(request.body(), *coding,
                                                  _front->services.settings.maxRequestBytes, call.body);
            if (result == compression::DecodeError::TooLarge) {
                reply = HttpApi::BodyTooLarge();
            } else if (result == compression::DecodeError::Corrupt) {
                reply = HttpApi::BadBodyCoding();
            } else {
                reply = _front->services.api.Handle(call);
            }
        }
        Respond(std::move(reply), keepAlive, accept, head, request.version());
    }

    // Whatever follows a request that could not be read is no request: answer, then close.
    void Refuse(HttpReply reply) {
        _buffer.clear();
        Respond(std::move(reply), false, BodyCoding::Identity, false);
    }

    void Respond(HttpReply reply, bool keepAlive, BodyCoding accept, bool head, unsigned version = 11) {
        // The write refers to this object until it completes, so it lives on the heap and the
        // handler holds it.
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(reply.status), version);
        response->set(http::field::server, "racer-server");
        if (!reply.contentType.empty()) response->set(http::field::content_type, reply.contentType);
        response->set(http::field::cache_control, "no-store, no-cache, must-revalidate");
        response->set(http::field::vary, "Accept-Encoding");
        response->set(http::field::access_control_allow_origin, "*");
        response->set(http::field::access_control_allow_headers, "Authorization, Content-Type, User-Agent");
        response->set(http::field::access_control_allow_methods, "GET, HEAD, POST, PUT, DELETE");
        // These come after the defaults above, so a reply can replace any of them.
        for (const auto& [name, value] : reply.headers) response->set(name, value);
        if (reply.compressible && accept != BodyCoding::Identity) {
            response->set(http::field::content_encoding, compression::Name(accept));
            response->body() = compression::Compress(reply.body, accept);
        } else {
            response->body() = std::move(reply.body);
        }
        response->keep_alive(keepAlive);
        // Sets Content-Length from the body, so it must follow compression. For HEAD the body is
        // cleared only afterwards, which keeps the length a GET would have reported.
        response->prepare_payload();
        if (head) response->body().clear();
        auto self = this->shared_from_this();
        http::async_write(_stream, *response, [self, response, keepAlive](beast::error_code ec, size_t) {
            if (ec || self->_front->stopped) return;
            if (keepAlive) return self->Read();
            beast::error_code ignored;
            // Only the sending side is shut: the client sees the end of the answer while its
            // remaining bytes can still be read.
            beast::get_lowest_layer(self->_stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
            beast::get_lowest_layer(self->_stream).expires_after(kLingerWait);
            self->Linger();
        });
    }

    // Reads and drops what the client still sends until it closes, for a short while at most.
    void Linger() {
        auto self = this->shared_from_this();
        // Reads below any TLS layer, since the bytes are thrown away undecoded. The deadline was
        // set once before the first call, so all rounds together last at most two seconds or until
        // 1 MiB has come in.
        auto& socket = beast::get_lowest_layer(_stream);
        socket.async_read_some(asio::buffer(_discard), [self](beast::error_code ec, size_t n) {
            self->_lingered += n;
            if (ec || self->_front->stopped || self->_lingered >= kLingerBytes) return;
            self->Linger();
        });
    }

    void Upgrade(http::request<http::string_body> request) {
        Target target = Target::Parse(std::string(request.target()));
        HttpReply refusal;
        refusal.contentType = "text/plain; charset=utf-8";
        refusal.compressible = false;
        // Each refusal in this method must come before the stream is moved away, because Respond
        // writes to _stream.
        if (target.path != "/ws" || request.method() != http::verb::get) {
            refusal.status = 404;
            refusal.body = "404 page not found\n";
            return Respond(std::move(refusal), false, BodyCoding::Identity, false);
        }
        std::string format = target.First("format");
        if (!format.empty() && format != "json") {
            refusal.status = 400;
            refusal.body = "Invalid format parameter\n";
            return Respond(std::move(refusal), false, BodyCoding::Identity, false);
        }
        // Authentication is given just the target and the Authorization header; the other headers
        // are not copied.
        HttpRequest call;
        call.method = "GET";
        call.target = std::string(request.target());
        if (auto auth = request.find(http::field::authorization); auth != request.end())
            call.headers["authorization"] = std::string(auth->value());
        auto claims = _front->services.api.AuthenticateSocket(call, target);
        if (!claims) {
            refusal.status = 401;
            refusal.body = "Missing or invalid token\n";
            return Respond(std::move(refusal), false, BodyCoding::Identity, false);
        }
        // A missing or unreadable status counts as false.
        bool online = wire::ParseBool(target.First("status")).value_or(false);
        // From here the new object owns the stream. This one starts no further operation, so it is
        // freed when the current handler ends.
        auto socket = std::make_shared<WebSocketConnection<Stream>>(_front, std::move(_stream));
        socket->Start(std::move(request), std::move(*claims), online);
    }

    std::shared_ptr<Front::State> _front;
    Stream _stream;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    std::array<char, 4096> _discard;
    size_t _lingered = 0;
};
}  // namespace front
