#pragma once
// What the front's files share: the listener's state and how it hands an accepted socket to a
// connection. No Beast here: each stream type's connections compile in a file of their own.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "server/nakama/Front.hpp"
#include "server/nakama/ServerClock.hpp"

namespace front {
class Connection {
public:
    virtual ~Connection() = default;
    virtual void Drop() = 0;
};
}  // namespace front

struct Front::State {
    State(boost::asio::io_context& io, FrontServices services) : io(io), services(services), acceptor(io) {}
    boost::asio::io_context& io;
    FrontServices services;
    boost::asio::ip::tcp::acceptor acceptor;
    std::unique_ptr<boost::asio::ssl::context> tls;
    std::unordered_set<front::Connection*> connections;
    size_t failedAccepts = 0;
    int64_t acceptPauseMillis = 0;  // 0 while accepting works
    ServerClock::TimerId acceptRetry = 0;
    bool stopped = false;

    void Accept(std::shared_ptr<State> self);
    void AcceptLater(std::shared_ptr<State> self, const boost::system::error_code& ec);
};

namespace front {
// An accepted socket becomes an HTTP connection (FrontPlain.cpp, FrontTls.cpp).
void ServePlain(std::shared_ptr<Front::State> state, boost::asio::ip::tcp::socket socket);
void ServeTls(std::shared_ptr<Front::State> state, boost::asio::ip::tcp::socket socket);
}  // namespace front
