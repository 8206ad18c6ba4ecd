/*
 * Runs a WebSocket client over Boost.Beast as coroutines, with one template for a plain and a TLS
 * stream. Open hands over to OpenWs, which goes through TCP connect, the TLS handshake when the
 * stream has one, and the HTTP upgrade in that order, and returns at the first step that fails.
 * Read and Write work on the upgraded stream and give back Beast's error code as it is. Whatever
 * is pending ends with an error when CloseNow closes the socket underneath.
 */
#pragma once
// The realtime socket's connection over any stream. Only SocketPlain.cpp and SocketTls.cpp
// include this, one stream type each.
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <string>
#include <type_traits>

#include "base/Address.hpp"
#include "engine/nakama/detail/AsioAwait.hpp"
#include "engine/nakama/detail/Http.hpp"
#include "engine/nakama/detail/SocketConnection.hpp"

namespace nakama_detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <class Ws>
struct WsConnection final : NakamaSocket::Connection {
    explicit WsConnection(asio::io_context& io) : ws(io) {}
    // The base is constructed before ws and destroyed after it, so the TLS context is there for as
    // long as the stream refers to it.
    WsConnection(asio::io_context& io, std::unique_ptr<asio::ssl::context> context)
        : Connection(std::move(context)), ws(io, *tlsContext) {}
    Ws ws;

    Task<beast::error_code> Read(beast::flat_buffer& buffer) override {
        auto read = Await([&](auto handler) { ws.async_read(buffer, std::move(handler)); });
        auto [error, bytes] = co_await read;
        co_return error;
    }
    // The buffer refers to text without copying it, so the caller keeps the string alive and
    // unchanged until the task ends.
    Task<beast::error_code> Write(const std::string& text) override {
        ws.text(true);
        auto write = Await([&](auto handler) { ws.async_write(asio::buffer(text), std::move(handler)); });
        auto [error, bytes] = co_await write;
        co_return error;
    }
    Task<void> CloseGracefully() override {
        // A server that does not answer the close frame would hold async_close. When the deadline
        // fires, CloseNow closes the socket and the pending close ends with an error, which is
        // dropped.
        Deadline deadline([this] { CloseNow(); });
        deadline.Start(2000);
        auto close =
            Await([&](auto handler) { ws.async_close(websocket::close_code::normal, std::move(handler)); });
        co_await close;
    }
    void CloseNow() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
    Task<NakamaStatus> Open(const ClientSettings& s, std::string target, size_t maxMessage) override;
};
using PlainConnection = WsConnection<websocket::stream<beast::tcp_stream>>;

template <class C>
Task<NakamaStatus> OpenWs(C& connection, const ClientSettings& s, std::string target, size_t maxMessage) {
    auto& lowest = beast::get_lowest_layer(connection.ws);
    bool tls = !std::is_same_v<C, PlainConnection>;
    Task<beast::error_code> connect = Connect(lowest, s.host, s.port, tls);
    if (beast::error_code error = co_await connect) co_return TransportError(error, "connect");
    // A plain stream has no TLS layer below the WebSocket, so this block must not even be compiled
    // for it.
    if constexpr (!std::is_same_v<C, PlainConnection>) {
        auto& stream = connection.ws.next_layer();
        if (!PrepareTls(stream.native_handle(), s.host))
            co_return Make(NakamaError::Kind::Settings, "cannot set up TLS for " + s.host);
        auto handshake = Await([&](auto handler) {
            stream.async_handshake(asio::ssl::stream_base::client, std::move(handler));
        });
        auto [error, ignored] = co_await handshake;
        if (error) co_return TransportError(error, "TLS handshake");
    }
    connection.ws.read_message_max(maxMessage);
    // The decorator runs on the upgrade request, so it has to be set before async_handshake.
    connection.ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::user_agent, "racer/" RACER_VERSION);
    }));
    websocket::response_type response;
    std::string host = Address::HostPort(s.host, s.port);
    auto upgrade = Await(
        [&](auto handler) { connection.ws.async_handshake(response, host, target, std::move(handler)); });
    auto [error, ignored] = co_await upgrade;
    if (error) {
        int status = static_cast<int>(response.result_int());
        if (status != 0 && status != 101) {
            // A 403 with the body "no" and a line break becomes "403 Forbidden: no".
            std::string message = std::to_string(status) + " " + std::string(response.reason());
            if (!response.body().empty()) message += ": " + response.body();
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
            co_return Make(NakamaError::Kind::Server, message, status);
        }
        co_return TransportError(error, "upgrade");
    }
    co_return NakamaOk{};
}

template <class Ws>
Task<NakamaStatus> WsConnection<Ws>::Open(const ClientSettings& s, std::string target, size_t maxMessage) {
    return OpenWs(*this, s, std::move(target), maxMessage);
}
}  // namespace nakama_detail
