#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}
class HttpApi;
class MatchRegistry;
class RpcRegistry;
class ServerClock;
class SessionDirectory;
struct NakamaSettings;

// What the network front hands requests and sockets to.
struct FrontServices {
    const NakamaSettings& settings;
    HttpApi& api;
    ServerClock& clock;
    RpcRegistry& rpcs;
    MatchRegistry& matches;
    SessionDirectory& sessions;
};

// The one listener: HTTP requests and WebSocket upgrades on one port, with optional TLS.
class Front {
public:
    Front(boost::asio::io_context& io, FrontServices services);
    ~Front();
    // Binds and starts accepting; the bound port, or nothing with the reason.
    std::optional<uint16_t> Listen(std::string& error);
    // Stops accepting and drops every open connection.
    void Stop();
    size_t OpenConnections() const;
    // Connections the listener could not take (out of descriptors, say) since it started.
    size_t FailedAccepts() const;

    struct State;  // shared with the connections, which may outlive a stopped front

private:
    std::shared_ptr<State> _state;
};
