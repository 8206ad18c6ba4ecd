// The realtime socket over plain TCP (loopback only).
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "engine/nakama/detail/WsConnection.hpp"

std::shared_ptr<NakamaSocket::Connection> nakama_detail::MakePlainConnection(boost::asio::io_context& io) {
    return std::make_shared<PlainConnection>(io);
}
