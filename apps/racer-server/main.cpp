// racer-server: the bundled game server on its own, for players sharing one machine or a LAN.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "base/CommandLine.hpp"
#include "base/Files.hpp"
#include "base/Log.hpp"
#include "server/game/ServerHost.hpp"
#include "server/relay/StopOnSignal.hpp"

namespace {
void Usage() {
    std::fprintf(
        stderr,
        "usage: racer-server [--host ADDRESS] [--port N] [--relay-port N] [--data-dir DIR]\n"
        "                    [--server-key KEY] [--store-key KEY] [--tls-cert FILE --tls-key FILE]\n"
        "                    [--log-level LEVEL]\n"
        "  --host       address to listen on (default 127.0.0.1); beyond loopback needs your own keys\n"
        "  --port       port for HTTP and the realtime socket (default 7350, 0 for any free port)\n"
        "  --relay-port UDP port of the race relay (default: the same number as --port, 0 for any\n"
        "               free port)\n"
        "  --data-dir   where accounts, game data and generated keys live\n"
        "  --server-key the key clients authenticate with (default: the stock client's)\n"
        "  --store-key  the key the local test store signs receipts with\n"
        "  --log-level  log, warning or error (default log)\n"
        "Keys may also come from RACER_SERVER_KEY and RACER_STORE_KEY, which keeps them out of\n"
        "the process list.\n");
}

// Matches the whole text in lower case, so "Warning" is refused. Three words mean the lowest
// level: "log", "info" and "debug". On false the level is left as it was, so the caller must not
// read it.
bool ParseLevel(std::string_view text, LogType& level) {
    if (text == "log" || text == "info" || text == "debug")
        level = LogType::Log;
    else if (text == "warning")
        level = LogType::Warning;
    else if (text == "error")
        level = LogType::Error;
    else
        return false;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    ServerHostSettings settings;
    // In the game's own data folder.
    settings.nakama.dataDir = UserDataFolder("racer") / "server";
    // Settings are filled in rising order of precedence: the defaults and the data folder, then
    // non-empty environment variables, then the command line. Reading the environment after the
    // loop would let it override an explicit option.
    if (const char* key = std::getenv("RACER_SERVER_KEY"); key && *key) settings.nakama.serverKey = key;
    if (const char* key = std::getenv("RACER_STORE_KEY"); key && *key) settings.storeKey = key;
    CommandLine arguments(argc, argv);
    while (std::optional<std::string> option = arguments.Next()) {
        const std::string& arg = *option;
        // Help ends the run with 0 at the point where it is met, so a wrong option before it is
        // still reported and one after it is never looked at.
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        // Every other option takes a value, so a last argument is missing one, known or not.
        std::optional<std::string> given = arguments.Value();
        if (!given) {
            std::fprintf(stderr, "racer-server: %s needs a value\n", arg.c_str());
            Usage();
            return 2;
        }
        const std::string& value = *given;
        if (arg == "--host") {
            settings.nakama.host = value;
        } else if (arg == "--port" || arg == "--relay-port") {
            // Both ports share one parser and one error message. The option name is compared again
            // below to pick the field to set.
            std::optional<uint16_t> port = CommandLine::Port(value);
            if (!port) {
                std::fprintf(stderr, "racer-server: bad port %s\n", value.c_str());
                return 2;
            }
            // When --relay-port is not given, relayPort keeps the default of ServerHostSettings,
            // which the host interprets when it starts.
            if (arg == "--port")
                settings.nakama.port = *port;
            else
                settings.relayPort = *port;
        } else if (arg == "--data-dir") {
            settings.nakama.dataDir = value;
        } else if (arg == "--server-key") {
            settings.nakama.serverKey = value;
        } else if (arg == "--store-key") {
            settings.storeKey = value;
        } else if (arg == "--tls-cert") {
            settings.nakama.tlsCertificate = value;
        } else if (arg == "--tls-key") {
            settings.nakama.tlsPrivateKey = value;
        } else if (arg == "--log-level") {
            // The level has no initial value. It is read only after ParseLevel has returned true,
            // which guarantees that it was assigned.
            LogType level;
            if (!ParseLevel(value, level)) {
                std::fprintf(stderr, "racer-server: unknown log level %s\n", value.c_str());
                return 2;
            }
            // Takes effect at once, while the other options only fill the settings that Start
            // reads after the loop.
            Log::SetMinimumType(level);
        } else {
            std::fprintf(stderr, "racer-server: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    // Declared before the host, which refers to it, so that it is destroyed after the host.
    boost::asio::io_context io;
    ServerHost host(io);
    std::string error;
    // The result is the HTTP port, or nothing when the start failed and the error says why. A
    // failed start exits with 1, to tell it from the 2 of a wrong command line.
    auto port = host.Start(settings, error);
    if (!port) {
        Log::Error("racer-server: {}", error);
        return 1;
    }
    // Lines scripts can wait for: the relay's port, then the HTTP port, both bound and answering.
    std::printf("racer-server relay on %s:%u (UDP)\n", settings.nakama.host.c_str(),
                static_cast<unsigned>(host.RelayPort()));
    // Prints the port that Start returned and not the one in the settings: with --port 0 the
    // setting stays 0, which would be no use to a script that wants to connect.
    std::printf("racer-server ready on %s:%u\n", settings.nakama.host.c_str(), static_cast<unsigned>(*port));
    // Pushes both lines out together, since a script reading through a pipe might otherwise not
    // see them until the buffer fills or the process ends.
    std::fflush(stdout);
    // The first callback begins the stop, the second tells whether the host is still draining
    // after it. Both refer to the host, which lives until main returns.
    RunUntilSignalled(
        io, "racer-server", [&] { host.Stop(); }, [&] { return host.Draining(); });
    return 0;
}
