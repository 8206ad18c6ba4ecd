/*
 * Ties the parts of the server together and controls their life. The constructor builds the stores
 * and registries, so procedures and match handlers can be registered at once; Start then resolves
 * the keys, builds the HTTP API on them and opens the front. Stop undoes the running state in the
 * opposite direction, ending the matches before the front.
 */
#include "server/nakama/NakamaServer.hpp"

#include "base/Log.hpp"
#include "server/nakama/Front.hpp"
#include "server/nakama/HttpApi.hpp"
#include "server/nakama/MatchRegistry.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/ServerKeys.hpp"
#include "server/nakama/SessionDirectory.hpp"
#include "server/storage/AccountStore.hpp"

// Member order matters: matches is built from sessions and settings.node, so both must be declared
// above it. Destruction runs the other way, taking front and api down before what they use.
struct NakamaServer::Impl {
    Impl(boost::asio::io_context& io, ServerClock& clock, Database& database, NakamaSettings settingsIn)
        : io(io),
          clock(clock),
          settings(std::move(settingsIn)),
          accounts(database),
          matches(clock, sessions, settings.node) {}

    boost::asio::io_context& io;
    ServerClock& clock;
    NakamaSettings settings;
    ServerKeys keys;
    AccountStore accounts;
    RpcRegistry rpcs;
    SessionDirectory sessions;
    MatchRegistry matches;
    std::unique_ptr<HttpApi> api;
    std::unique_ptr<Front> front;
    bool running = false;
};

NakamaServer::NakamaServer(boost::asio::io_context& io, ServerClock& clock, Database& database,
                           NakamaSettings settings)
    : _impl(std::make_unique<Impl>(io, clock, database, std::move(settings))) {}

NakamaServer::~NakamaServer() { Stop(); }

std::optional<uint16_t> NakamaServer::Start(std::string& error) {
    Impl& s = *_impl;
    if (s.running) {
        error = "already running";
        return std::nullopt;
    }
    auto keys = ServerKeys::Resolve(s.settings, error);
    if (!keys) return std::nullopt;
    // Assigned into the existing member, whose address the API's reference and SessionKey rely on.
    s.keys = std::move(*keys);
    s.api = std::make_unique<HttpApi>(s.settings, s.keys, s.clock, s.accounts, s.rpcs, s.sessions);
    s.front = std::make_unique<Front>(
        s.io, FrontServices{s.settings, *s.api, s.clock, s.rpcs, s.matches, s.sessions});
    auto port = s.front->Listen(error);
    if (!port) {
        // Without a front the connection counts read 0, and since running is still false, Start
        // may be tried again.
        s.front.reset();
        return std::nullopt;
    }
    s.running = true;
    // Logs the port actually bound, which differs from the setting when that is 0.
    Log::Info("racer-server listening on {}:{}{}", s.settings.host, *port,
              s.settings.tlsCertificate.empty() ? "" : " (TLS)");
    return port;
}

void NakamaServer::Stop() {
    Impl& s = *_impl;
    if (!s.running) return;
    // Cleared first, so a Stop reached from within the shutdown returns at once.
    s.running = false;
    // Comes before the front stops, while sessions can still carry what the handlers send from
    // terminate.
    s.matches.TerminateAll(0);
    s.front->Stop();
}

RpcRegistry& NakamaServer::Rpcs() { return _impl->rpcs; }
MatchRegistry& NakamaServer::Matches() { return _impl->matches; }
ServerClock& NakamaServer::Clock() { return _impl->clock; }
const NakamaSettings& NakamaServer::Settings() const { return _impl->settings; }
const std::string& NakamaServer::SessionKey() const { return _impl->keys.encryptionKey; }
size_t NakamaServer::OpenConnections() const { return _impl->front ? _impl->front->OpenConnections() : 0; }
size_t NakamaServer::FailedAccepts() const { return _impl->front ? _impl->front->FailedAccepts() : 0; }
size_t NakamaServer::OpenSockets() const { return _impl->sessions.Count(); }
