// The front's connections over TLS.
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "server/nakama/FrontConnections.hpp"

void front::ServeTls(std::shared_ptr<Front::State> state, tcp::socket socket) {
    using Stream = beast::ssl_stream<beast::tcp_stream>;
    // The TLS context is dereferenced here, so state->tls must be set before the first socket
    // arrives; ServePlain's connections have no such need.
    auto c = std::make_shared<HttpConnection<Stream>>(
        state, Stream(beast::tcp_stream(std::move(socket)), *state->tls));
    c->Start();
}
