/*
 * Checks which host names count as loopback, and that a server listening on every interface starts
 * only when neither its server key nor its store key is the default.
 */
#include "GameFixture.hpp"

TEST(ServerHostSettings, RefusesToListenBeyondLoopbackWithDefaultKeys) {
    EXPECT_TRUE(ServerHost::IsLoopback("127.0.0.1"));
    EXPECT_TRUE(ServerHost::IsLoopback("::1"));
    EXPECT_TRUE(ServerHost::IsLoopback("localhost"));
    EXPECT_FALSE(ServerHost::IsLoopback("0.0.0.0"));
    EXPECT_FALSE(ServerHost::IsLoopback("192.168.1.5"));
    TempDir dir;
    ServerThread server;
    struct Case {
        const char* serverKey;
        const char* storeKey;
        bool starts;
    };
    // Each refused case leaves just one key at its default, so either one is enough to stop the
    // start.
    for (const Case& c : {Case{NakamaSettings::DefaultServerKey, "secret-store", false},
                          Case{"secret-server", ServerHostSettings::DefaultStoreKey, false},
                          Case{"secret-server", "secret-store", true}}) {
        ServerHostSettings settings;
        settings.nakama.host = "0.0.0.0";
        settings.nakama.port = 0;
        settings.nakama.dataDir = dir.Path();
        settings.nakama.serverKey = c.serverKey;
        settings.storeKey = c.storeKey;
        // The host lives only inside this call, so the shared data folder is released before the
        // next case opens it.
        server.Run([&] {
            ServerHost host(server.Io(), &server.Clock());
            std::string error;
            EXPECT_EQ(host.Start(settings, error).has_value(), c.starts)
                << c.serverKey << "/" << c.storeKey << ": " << error;
        });
    }
}
