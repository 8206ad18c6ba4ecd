// The front's connections over plain TCP.
#include <boost/beast/core.hpp>

#include "server/nakama/FrontConnections.hpp"

void front::ServePlain(std::shared_ptr<Front::State> state, tcp::socket socket) {
    auto c = std::make_shared<HttpConnection<beast::tcp_stream>>(state, beast::tcp_stream(std::move(socket)));
    c->Start();
}
