// racer-relay: the race relay on its own, for a deployment beside a real Nakama running the
// game's module. It takes the players' Nakama session tokens (checked with Nakama's session
// signing key) and asks the module whether each player holds a seat in the race it joins.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/Address.hpp"
#include "base/CommandLine.hpp"
#include "base/Log.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/relay/RelayHost.hpp"
#include "server/relay/SeatCheck.hpp"
#include "server/relay/StopOnSignal.hpp"

namespace {
void Usage() {
    std::fprintf(stderr,
                 "usage: racer-relay --nakama http://HOST:PORT [--host ADDRESS] [--port N]\n"
                 "                   [--session-key KEY] [--http-key KEY]\n"
                 "  --nakama      the game server the relay asks about seats (plain HTTP: on this machine\n"
                 "                or a private network)\n"
                 "  --host        address to listen on (default 127.0.0.1)\n"
                 "  --port        UDP port (default: the number of the --nakama port, where the client\n"
                 "                looks for it)\n"
                 "  --session-key Nakama's session.encryption_key, which signs the players' tokens\n"
                 "  --http-key    Nakama's runtime.http_key, for the server-to-server question\n"
                 "Both keys are needed; RACER_SESSION_KEY and RACER_HTTP_KEY keep them out of the\n"
                 "process list.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    std::optional<uint16_t> port;
    std::string nakama;
    std::string sessionKey, httpKey;
    // The environment is read before the command line, so an option given there overwrites the key
    // from here. A variable that is set but empty counts as not given.
    if (const char* key = std::getenv("RACER_SESSION_KEY"); key && *key) sessionKey = key;
    if (const char* key = std::getenv("RACER_HTTP_KEY"); key && *key) httpKey = key;
    CommandLine arguments(argc, argv);
    while (std::optional<std::string> option = arguments.Next()) {
        const std::string& arg = *option;
        // Help is tested before a value is fetched, since it is the one option without one and
        // would otherwise be refused as the last argument.
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        std::optional<std::string> given = arguments.Value();
        if (!given) {
            std::fprintf(stderr, "racer-relay: %s needs a value\n", arg.c_str());
            Usage();
            return 2;
        }
        const std::string& value = *given;
        if (arg == "--host") {
            host = value;
        } else if (arg == "--port") {
            port = CommandLine::Port(value);
            if (!port) {
                std::fprintf(stderr, "racer-relay: bad port %s\n", value.c_str());
                return 2;
            }
        } else if (arg == "--nakama") {
            nakama = value;
        } else if (arg == "--session-key") {
            sessionKey = value;
        } else if (arg == "--http-key") {
            httpKey = value;
        } else {
            std::fprintf(stderr, "racer-relay: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }
    // The address is parsed after the loop, so the options may come in any order. The result also
    // supplies the relay's default port further down.
    auto seats = SeatCheck::FromUrl(nakama);
    if (!seats) {
        std::fprintf(stderr, "racer-relay: --nakama needs an http://HOST:PORT address\n");
        Usage();
        return 2;
    }
    if (sessionKey.empty() || httpKey.empty()) {
        std::fprintf(stderr, "racer-relay: needs Nakama's session key and HTTP key\n");
        Usage();
        return 2;
    }
    if (!Address::IsLoopback(seats->host))
        Log::Warning("racer-relay: the HTTP key travels unencrypted to {}: keep it on a private network",
                     seats->host);
    // The key has to be in the settings before the check is built from them on the next line.
    seats->httpKey = httpKey;
    SeatCheck check(*seats);

    // The io_context comes before the clock and the relay that use it. Locals are destroyed in
    // reverse order, so it outlives both.
    boost::asio::io_context io;
    SystemServerClock clock(io);
    RelayAccess access;
    access.sessionKey = sessionKey;
    // The lambda holds the check by reference, so the check must stay declared above the relay,
    // which keeps asking through it.
    access.isSeated = [&check](const std::string& matchId, const std::string& userId) {
        return check.IsSeated(matchId, userId);
    };
    RelayHost relay(clock, RelaySettings{}, std::move(access), nullptr, &io);
    std::string error;
    auto bound = relay.Start(host, port.value_or(seats->port), error);
    if (!bound) {
        Log::Error("racer-relay: {}", error);
        return 1;
    }
    // The line scripts wait for.
    std::printf("racer-relay ready on %s:%u (UDP)\n", host.c_str(), static_cast<unsigned>(*bound));
    // Output to a pipe is normally held in a buffer, so without the flush a script could wait for
    // the ready line while the relay already runs.
    std::fflush(stdout);
    // One callback stops the relay, the other tells whether it is still running. Both hold it by
    // reference.
    RunUntilSignalled(
        io, "racer-relay", [&] { relay.Stop(); }, [&] { return relay.Running(); });
    return 0;
}
