/*
 * Starts a ServerHost with different port settings and checks which relay port it gets, or why it
 * refuses to start. StartHost builds a host inside the server's Run, copies the outcome into a
 * Started and lets the host go, so the next start can use the same folder and ports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/Log.hpp"
#include "engine/net/Enet.hpp"
#include "server/game/ServerHost.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/support/TempDir.hpp"

namespace {
// The outcome of one start, copied out because the host is gone by the time a test looks at it. An
// empty `port` means the start was refused and `error` says why.
struct Started {
    std::optional<uint16_t> port;
    uint16_t relayPort = 0;
    std::string error;
};

Started StartHost(ServerThread& server, const ServerHostSettings& settings) {
    Started started;
    server.Run([&] {
        ServerHost host(server.Io(), &server.Clock());
        started.port = host.Start(settings, started.error);
        started.relayPort = host.RelayPort();
    });
    return started;
}

// Port 0 asks the system for a free port, so tests don't collide with other programs. The relay
// port keeps its default.
ServerHostSettings SettingsIn(const TempDir& dir) {
    ServerHostSettings settings;
    settings.nakama.dataDir = dir.Path();
    settings.nakama.port = 0;
    return settings;
}
}  // namespace

TEST(ServerHostRelay, ListensOnTheHttpPortsNumberUnlessToldOtherwise) {
    Log::SetEcho(false);
    TempDir dir;
    ServerThread server;
    Started same = StartHost(server, SettingsIn(dir));
    ASSERT_TRUE(same.port) << same.error;
    EXPECT_EQ(same.relayPort, *same.port) << "one number for the client to know";

    ServerHostSettings any = SettingsIn(dir);
    any.relayPort = 0;
    Started free = StartHost(server, any);
    ASSERT_TRUE(free.port) << free.error;
    EXPECT_NE(free.relayPort, 0);
}

TEST(ServerHostRelay, AUdpPortTakenByOthersStopsTheStartOnlyWhenSomebodyAskedForIt) {
    Log::SetEcho(false);
    TempDir dir;
    ServerThread server;
    std::string error;
    // Holds a UDP port for the whole test, so it is still taken during the last start too.
    auto squatter = net::EnetHost::Listen("127.0.0.1", 0, {}, error);
    ASSERT_TRUE(squatter) << error;
    const uint16_t taken = squatter->Port();
    struct Case {
        const char* what;
        std::optional<uint16_t> httpPort;
        std::optional<uint16_t> relayPort;
    };
    for (const Case& c : {Case{"the relay port named", std::nullopt, taken},
                          Case{"the HTTP port named, the relay following it", taken, std::nullopt}}) {
        ServerHostSettings settings = SettingsIn(dir);
        // An empty httpPort keeps the 0 from SettingsIn, while an empty relayPort makes the relay
        // follow the HTTP port's number.
        if (c.httpPort) settings.nakama.port = *c.httpPort;
        settings.relayPort = c.relayPort;
        Started refused = StartHost(server, settings);
        EXPECT_FALSE(refused.port) << c.what;
        EXPECT_NE(refused.error.find("UDP"), std::string::npos) << c.what << ": " << refused.error;
    }
    Started after = StartHost(server, SettingsIn(dir));
    EXPECT_TRUE(after.port) << "a refused start leaves the folder free: " << after.error;
}
