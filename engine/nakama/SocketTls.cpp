// The realtime socket over TLS.
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "engine/nakama/detail/WsConnection.hpp"

// The context moves into the connection, whose base class holds it, so it is destroyed only after
// the derived class's stream that uses it. Callers see just the base type.
std::shared_ptr<NakamaSocket::Connection> nakama_detail::MakeTlsConnection(
    boost::asio::io_context& io, std::unique_ptr<boost::asio::ssl::context> context) {
    using TlsConnection = WsConnection<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>;
    return std::make_shared<TlsConnection>(io, std::move(context));
}
