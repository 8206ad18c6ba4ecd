#pragma once
// The realtime socket's connection as NakamaSocket.cpp sees it. Each stream type's WebSocket
// code compiles in a file of its own (SocketPlain.cpp, SocketTls.cpp), side by side; only this
// header, free of the WebSocket templates, is shared. Included only by engine/nakama's .cpp files.
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Task.hpp"
#include "engine/nakama/NakamaSocket.hpp"
#include "engine/nakama/detail/AsioAwait.hpp"

namespace boost::asio {
class io_context;
}

// One WebSocket connection; a reconnect makes a new one. Whatever waits on it (replies, queued
// writes) is completed when it drops.
struct NakamaSocket::Connection {
    explicit Connection(std::unique_ptr<boost::asio::ssl::context> context = nullptr)
        : tlsContext(std::move(context)) {}
    virtual ~Connection() {
        for (auto& [cid, reply] : pending) reply.Abandon();
        for (auto& item : outgoing) item.done.Abandon();
    }
    virtual Task<boost::system::error_code> Read(boost::beast::flat_buffer& buffer) = 0;
    virtual Task<boost::system::error_code> Write(const std::string& text) = 0;
    virtual Task<void> CloseGracefully() = 0;
    virtual void CloseNow() = 0;
    // TCP, TLS where used, then the upgrade. A refused upgrade reports the server's HTTP status
    // and text.
    virtual Task<NakamaStatus> Open(const ClientSettings& s, std::string target, size_t maxMessage) = 0;

    struct Outgoing {
        std::string text;
        nakama_detail::Pending<NakamaStatus> done;
    };
    std::map<std::string, nakama_detail::Pending<NakamaResult<std::string>>> pending;
    std::deque<Outgoing> outgoing;
    bool writing = false;
    bool open = true;
    // More arrived between two frames than the event queue takes.
    bool flooded = false;
    std::string awaitingPong;
    // Declared before the stream of the derived connection, so it outlives it.
    std::unique_ptr<boost::asio::ssl::context> tlsContext;
};

namespace nakama_detail {
std::shared_ptr<NakamaSocket::Connection> MakePlainConnection(boost::asio::io_context& io);
std::shared_ptr<NakamaSocket::Connection> MakeTlsConnection(
    boost::asio::io_context& io, std::unique_ptr<boost::asio::ssl::context> context);
}  // namespace nakama_detail
