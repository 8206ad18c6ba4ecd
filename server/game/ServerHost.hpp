#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/nakama/NakamaSettings.hpp"
#include "server/relay/RelayHost.hpp"

namespace boost::asio {
class io_context;
}
class NakamaServer;
class ServerClock;

struct ServerHostSettings {
    NakamaSettings nakama;
    // Signs the local test store's receipts; shared with the client's test store.
    std::string storeKey = DefaultStoreKey;
    static constexpr const char* DefaultStoreKey = "racer-local-test-store";
    // The relay's UDP port on the same host: unset takes the number of the HTTP port, so that a
    // client needs one address; 0 takes any free port.
    std::optional<uint16_t> relayPort;
    RelaySettings relay;
};

// The whole bundled server in one object, for racer-server and for the game, which starts
// one in-process on a free loopback port: storage in the data folder, the Nakama front, the
// game's procedures and the relay of the race sessions, all on the given I/O context.
class ServerHost {
public:
    // clock: the server's time; null runs on the system clock (through io). A test or an
    // embedding game may pass a manual clock to run the server in virtual time.
    explicit ServerHost(boost::asio::io_context& io, ServerClock* clock = nullptr);
    ~ServerHost();
    ServerHost(const ServerHost&) = delete;
    ServerHost& operator=(const ServerHost&) = delete;

    // Locks the data folder, opens (or, in a new folder, creates) its database, gives back the
    // prices of races a crash left unstarted, and listens; the bound port, or nothing with the
    // reason. Refuses a folder another server holds, a folder that lost its database, a
    // damaged database, and listening beyond loopback while a key is a default. The relay
    // listens too; when it follows an HTTP port the system chose (port 0) and that number is
    // taken for UDP, it takes a free one, which RelayPort tells.
    std::optional<uint16_t> Start(const ServerHostSettings& settings, std::string& error);
    // Tells every race session's peers that the server is closing, ends the matches and drops
    // the connections. The relay goes on seeing its peers off on the I/O context while Draining.
    void Stop();
    bool Running() const;
    bool Draining() const;
    uint16_t Port() const;
    uint16_t RelayPort() const;

    NakamaServer& Nakama();
    ServerClock& Clock();
    RelayHost& Relay();

    // The engine's rule for this machine, the same one the game's client uses.
    static bool IsLoopback(const std::string& host);
    static constexpr const char* DatabaseFile = "racer-server.db";
    // How long a write waits for a lock another connection holds before the request fails as
    // a server error: the server's one thread never waits longer than that.
    static constexpr int BusyTimeoutMillis = 100;

private:
    bool StartRelay(const ServerHostSettings& settings, uint16_t httpPort, std::string& error);

    struct Impl;
    std::unique_ptr<Impl> _impl;
};
