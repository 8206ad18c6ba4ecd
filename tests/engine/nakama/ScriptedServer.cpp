/*
 * Plays the server side of HTTP and WebSocket for the tests, as coroutines on the application's
 * own IoContext. Accept starts a Serve for each connection; Serve reads a single request and
 * either records it and sends the scripted reply, or upgrades the connection and stays in Listen.
 * All that goes out on a WebSocket after the upgrade passes through Write, which runs at most once
 * per peer. The coroutines share ownership of Impl and may outlive the ScriptedServer, so they
 * check Impl::owner, which the destructor clears, before they touch it.
 */
#include "ScriptedServer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "base/Zlib.hpp"
#include "engine/core/Application.hpp"
#include "engine/nakama/detail/AsioAwait.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nakama_detail::Await;

// One upgraded connection with all that is waiting to be sent on it. The fields below the stream
// are how Send, Flood and SendPing hand work to a running Write.
struct WsPeer {
    explicit WsPeer(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    std::deque<std::string> outgoing;
    // True while a Write runs for this peer. Beast allows one message write at a time on a stream,
    // so a new Write is started only when this is false.
    bool writing = false;
    bool pingDue = false;
    bool open = true;
    std::string floodText;
    // Messages of the flood not yet started. They yield to pings and to queued texts.
    int floodLeft = 0;
};

struct ScriptedServer::Impl : std::enable_shared_from_this<Impl> {
    // Port 0 lets the system pick a free port. The number is read back and kept, so clients can be
    // pointed at it and ResumeListening can bind the same one again.
    Impl(asio::io_context& io, const std::string& host)
        : address(asio::ip::make_address(host)), acceptor(io, tcp::endpoint(address, 0)) {
        port = acceptor.local_endpoint().port();
    }
    asio::ip::address address;
    tcp::acceptor acceptor;
    uint16_t port = 0;
    // A plain pointer back to the server, null once it is destroyed. A coroutine that wakes up
    // must test it again, because the server may have gone while it was suspended.
    ScriptedServer* owner = nullptr;
    std::vector<std::shared_ptr<WsPeer>> peers;
    // Kept so the destructor can close connections that are still waiting. After an upgrade the
    // socket has moved to the WsPeer, so that one is closed through peers.
    std::vector<std::shared_ptr<beast::tcp_stream>> streams;

    static Task<void> Accept(std::shared_ptr<Impl> self) {
        // Runs until the acceptor is closed, which ends the pending accept with an error.
        // StopListening therefore ends this loop and ResumeListening has to start a new one.
        for (;;) {
            auto accept =
                Await<tcp::socket>([&](auto handler) { self->acceptor.async_accept(std::move(handler)); });
            auto [error, socket] = co_await accept;
            if (error || !self->owner) co_return;
            // As the game's own server and Nakama do: a reply right after another is not held
            // back until the client acknowledges the first.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
            // Not awaited, so the next connection is accepted while this one is still being
            // served, even if its reply hangs.
            Serve(self, stream).Forget();
        }
    }

    static Task<void> Serve(std::shared_ptr<Impl> self, std::shared_ptr<beast::tcp_stream> stream) {
        self->streams.push_back(stream);
        // The buffer and the request live in the coroutine frame, so the references held by the
        // read stay valid while it is suspended.
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        auto read =
            Await([&](auto handler) { http::async_read(*stream, buffer, request, std::move(handler)); });
        auto [readError, n] = co_await read;
        if (readError || !self->owner) co_return;
        ScriptedServer& owner = *self->owner;
        if (websocket::is_upgrade(request)) {
            owner.upgradeTargets.push_back(std::string(request.target()));
            // Zero means upgrades are accepted; another value is the HTTP status to refuse them
            // with. The target is recorded either way.
            if (owner.refuseUpgradeWith != 0) {
                http::response<http::string_body> refusal(static_cast<http::status>(owner.refuseUpgradeWith),
                                                          11);
                refusal.set(http::field::content_type, "text/plain; charset=utf-8");
                refusal.body() = "Missing or invalid token\n";
                refusal.prepare_payload();
                auto write =
                    Await([&](auto handler) { http::async_write(*stream, refusal, std::move(handler)); });
                co_await write;
                co_return;
            }
            auto peer = std::make_shared<WsPeer>(stream->release_socket());
            // Beast calls this only while a read is running, which Listen keeps up. The callback
            // holds self, and self holds the peer through peers, so the two keep each other alive
            // until the destructor clears that list.
            peer->ws.control_callback([self](websocket::frame_type kind, beast::string_view) {
                if (kind == websocket::frame_type::pong && self->owner) ++self->owner->pongs;
            });
            auto upgrade = Await([&](auto handler) { peer->ws.async_accept(request, std::move(handler)); });
            auto [acceptError, ignored] = co_await upgrade;
            if (acceptError || !self->owner) co_return;
            ++self->owner->sockets;
            // Added only after the handshake, so Push, Flood and SendPing never write to a socket
            // that is still being upgraded.
            self->peers.push_back(peer);
            Task<void> listen = Listen(self, peer);
            co_await listen;
            co_return;
        }
        ScriptedRequest seen;
        seen.method = std::string(request.method_string());
        seen.target = std::string(request.target());
        for (const auto& field : request) {
            std::string name(field.name_string());
            // Header names ignore case in HTTP, so they are stored in lowercase and tests can look
            // them up in one spelling. The cast is needed because tolower is undefined for
            // negative char values.
            for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            seen.headers[name] = std::string(field.value());
        }
        seen.body = request.body();
        // Recorded before the reply is chosen, so requests that are dropped or left hanging count
        // as attempts too.
        owner.requests.push_back(seen);
        ScriptedReply reply = owner.onRequest ? owner.onRequest(seen) : ScriptedReply{};
        if (reply.drop) {
            beast::error_code ignored;
            stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream->close();
            co_return;
        }
        if (reply.hang) {
            // Keep the connection open and silent until the client gives up.
            beast::flat_buffer rest;
            // This read ends when the client closes or sends more, or when the destructor closes
            // the socket. What it brings is not used.
            auto wait =
                Await([&](auto handler) { stream->async_read_some(rest.prepare(64), std::move(handler)); });
            co_await wait;
            co_return;
        }
        if (!reply.raw.empty()) {
            // Written byte for byte, past Beast's serializer, which makes broken or cut-off
            // answers possible. Closing afterwards lets the client see that nothing more will
            // come.
            auto write = Await([&](auto handler) {
                asio::async_write(*stream, asio::buffer(reply.raw), std::move(handler));
            });
            co_await write;
            beast::error_code ignored;
            stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream->close();
            co_return;
        }
        http::response<http::string_body> response(static_cast<http::status>(reply.status), 11);
        response.set(http::field::content_type, "application/json");
        // Comes after the content type, so a scripted header of that name replaces the default.
        for (const auto& [name, value] : reply.headers) response.set(name, value);
        if (reply.gzip) {
            response.set(http::field::content_encoding, "gzip");
            response.body() = Zlib::Compress(reply.body, ZlibFormat::Gzip);
        } else {
            response.body() = reply.body;
        }
        response.keep_alive(false);
        // Works out Content-Length from the body, so it must come after the body is set and
        // compressed.
        response.prepare_payload();
        auto write = Await([&](auto handler) { http::async_write(*stream, response, std::move(handler)); });
        co_await write;
        beast::error_code ignored;
        // Closes only the sending side: the client can still read the whole reply and then sees
        // the end of the stream.
        stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    static Task<void> Listen(std::shared_ptr<Impl> self, std::shared_ptr<WsPeer> peer) {
        beast::flat_buffer buffer;
        for (;;) {
            auto read = Await([&](auto handler) { peer->ws.async_read(buffer, std::move(handler)); });
            auto [error, n] = co_await read;
            if (error || !self->owner) {
                // Makes a running Write stop at its next check and lets the broadcasts skip this
                // peer, which stays in the list.
                peer->open = false;
                co_return;
            }
            std::string text = beast::buffers_to_string(buffer.data());
            // The buffer must be emptied, since the next read appends to it and would return both
            // messages as one.
            buffer.consume(buffer.size());
            self->owner->received.push_back(text);
            if (self->owner->onMessage) {
                for (auto& answer : self->owner->onMessage(text)) Send(self, peer, std::move(answer));
            }
        }
    }

    static void Send(std::shared_ptr<Impl> self, std::shared_ptr<WsPeer> peer, std::string text) {
        peer->outgoing.push_back(std::move(text));
        // A Write already running finds the new text when its loop checks the queue again, so the
        // order of calls is the order of sending.
        if (!peer->writing) Write(self, peer).Forget();
    }

    // Holds the server state alive while it writes.
    static Task<void> Write([[maybe_unused]] std::shared_ptr<Impl> self, std::shared_ptr<WsPeer> peer) {
        peer->writing = true;
        // Each round sends one thing: a due ping first, then queued texts in order, then the
        // flood. All three are checked again every time, so work added during a write is picked
        // up.
        while (peer->open && (!peer->outgoing.empty() || peer->pingDue || peer->floodLeft > 0)) {
            if (peer->pingDue) {
                peer->pingDue = false;
                auto ping = Await([&](auto handler) { peer->ws.async_ping({}, std::move(handler)); });
                auto [error, ignored] = co_await ping;
                if (error) break;
                continue;
            }
            const bool flood = peer->outgoing.empty();
            // Taken into a local because the write refers to these bytes while suspended, and
            // Flood may replace floodText in the meantime.
            std::string text = flood ? peer->floodText : std::move(peer->outgoing.front());
            if (flood) {
                --peer->floodLeft;
            } else {
                peer->outgoing.pop_front();
            }
            peer->ws.text(true);
            auto write =
                Await([&](auto handler) { peer->ws.async_write(asio::buffer(text), std::move(handler)); });
            auto [error, ignored] = co_await write;
            if (error) break;
            // Counted once the write has succeeded, whereas floodLeft went down before it, so a
            // failed message is in neither number.
            if (flood && self->owner) ++self->owner->flooded;
        }
        peer->writing = false;
    }
};

ScriptedServer::ScriptedServer(const std::string& address)
    : _impl(std::make_shared<Impl>(Application::Current().IoContext(), address)) {
    // Must be set before Accept starts, because that loop ends as soon as it finds no owner.
    _impl->owner = this;
    Impl::Accept(_impl).Forget();
}

ScriptedServer::~ScriptedServer() {
    // Cleared before anything is closed: closing wakes the suspended coroutines with errors, and
    // they must find no owner by then. They keep Impl itself alive until they have finished.
    _impl->owner = nullptr;
    beast::error_code ignored;
    _impl->acceptor.close(ignored);
    for (auto& stream : _impl->streams) stream->socket().close(ignored);
    for (auto& peer : _impl->peers) beast::get_lowest_layer(peer->ws).socket().close(ignored);
    _impl->streams.clear();
    _impl->peers.clear();
}

uint16_t ScriptedServer::Port() const { return _impl->port; }

void ScriptedServer::Flood(const std::string& text, int count) {
    for (auto& peer : _impl->peers) {
        if (!peer->open) continue;
        // A second call replaces what is left of an earlier flood; the counts do not add up.
        peer->floodText = text;
        peer->floodLeft = count;
        if (!peer->writing) Impl::Write(_impl, peer).Forget();
    }
}

void ScriptedServer::StopListening() {
    beast::error_code ignored;
    // Connections already accepted stay open; only new ones are refused from here on.
    _impl->acceptor.close(ignored);
}

void ScriptedServer::ResumeListening() {
    tcp::endpoint endpoint(_impl->address, _impl->port);
    _impl->acceptor.open(endpoint.protocol());
    // Earlier connections may still linger on this port in the system, and without this option,
    // set before bind, binding it again could fail.
    _impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    _impl->acceptor.bind(endpoint);
    _impl->acceptor.listen();
    Impl::Accept(_impl).Forget();
}

void ScriptedServer::Push(const std::string& text) {
    for (auto& peer : _impl->peers) {
        if (peer->open) Impl::Send(_impl, peer, text);
    }
}

void ScriptedServer::SendPing() {
    for (auto& peer : _impl->peers) {
        if (!peer->open) continue;
        // Only a flag, so that the ping goes out between messages from Write. Two calls before it
        // is sent give a single ping.
        peer->pingDue = true;
        if (!peer->writing) Impl::Write(_impl, peer).Forget();
    }
}

void ScriptedServer::DropSockets() {
    beast::error_code ignored;
    for (auto& peer : _impl->peers) {
        // Closes the TCP connection without a WebSocket close handshake, so the client sees a lost
        // connection. The acceptor is untouched, and the client can connect again.
        peer->open = false;
        beast::get_lowest_layer(peer->ws).socket().close(ignored);
    }
}
