#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/nakama/NakamaSettings.hpp"

namespace boost::asio {
class io_context;
}
class Database;
class MatchRegistry;
class RpcRegistry;
class ServerClock;

// The Nakama-compatible server: accounts and sessions, procedures, the realtime socket and
// the authoritative match runtime, on one I/O context and one clock. The game registers its
// procedures and match handlers before or after Start.
class NakamaServer {
public:
    NakamaServer(boost::asio::io_context& io, ServerClock& clock, Database& database,
                 NakamaSettings settings);
    ~NakamaServer();
    NakamaServer(const NakamaServer&) = delete;
    NakamaServer& operator=(const NakamaServer&) = delete;

    // Resolves the keys and starts listening; the bound port, or nothing with the reason.
    std::optional<uint16_t> Start(std::string& error);
    // Ends the matches, drops every connection and stops listening. Idempotent.
    void Stop();

    RpcRegistry& Rpcs();
    MatchRegistry& Matches();
    ServerClock& Clock();
    const NakamaSettings& Settings() const;
    // The key session tokens are signed with, resolved by Start: the relay checks its joiners'
    // tokens with it exactly as the HTTP API does. Never logged.
    const std::string& SessionKey() const;
    size_t OpenConnections() const;
    size_t FailedAccepts() const;
    size_t OpenSockets() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
