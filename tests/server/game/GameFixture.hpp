/*
 * Starts a full server on a temporary folder before each test and drives it over HTTP as a player
 * would. Join turns a device id into a token and a user id, Call sends a procedure with that
 * token, and Status and Number read the answer. The host is created and destroyed inside
 * server.Run. Stop followed by Start reopens the same folder with the same settings, which is how
 * tests check what survives a restart.
 */
#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "base/Log.hpp"
#include "server/game/ServerHost.hpp"
#include "server/game/StoreReceipt.hpp"
#include "tests/server/support/ServerThread.hpp"
#include "tests/server/support/TestClient.hpp"
#include "tests/support/TempDir.hpp"

// The whole bundled server on loopback, in virtual time, with a player per device.
class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        settings.nakama.dataDir = dir.Path();
        settings.nakama.port = 0;
        // Tests wait days of server time with one session.
        settings.nakama.tokenExpirySeconds = 365 * 24 * 3600;
        Start();
    }
    void TearDown() override { Stop(); }

    void Start() {
        server.Run([&] {
            host = std::make_unique<ServerHost>(server.Io(), &server.Clock());
            std::string error;
            auto bound = host->Start(settings, error);
            ASSERT_TRUE(bound) << error;
            // The settings ask for port 0, so each start may bind another one; Join and Call read
            // this field afresh.
            port = *bound;
        });
    }
    void Stop() {
        server.Run([&] { host.reset(); });
    }

    struct Player {
        std::string token;
        std::string userId;
    };
    // Logs the device in and, unless told otherwise, signs the player in.
    Player Join(const std::string& deviceId, bool signIn = true) {
        TestHttp http(port);
        HttpResult r = http.AuthenticateDevice(deviceId);
        EXPECT_EQ(r.status, 200) << r.body;
        Player p{JsonField(r.body, {"token"}), ""};
        std::string token = p.token;
        // The user id sits in the token's middle part: in "ab.cde.f" the dots are at 2 and 6, so 6
        // - 2 - 1 = 3 characters are taken from position 3.
        std::string payload = token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1);
        // Tokens use the URL alphabet without padding, while Decode64 gets the standard one: 18
        // characters gain two '=' to reach 20.
        for (char& c : payload) c = c == '-' ? '+' : c == '_' ? '/' : c;
        while (payload.size() % 4) payload += '=';
        p.userId = JsonField(Decode64(payload), {"uid"});
        if (signIn)
            Call(p, "sign_in", R"({"ClientStore":"GOOGLE_PLAY","ClientVersion":"0.1.0","Language":"en"})");
        return p;
    }
    // The procedure's answer (the Response envelope's text); fails the test on a transport error.
    std::string Call(const Player& p, const std::string& id, const std::string& payload = "") {
        TestHttp http(port);
        HttpResult r = http.Rpc(p.token, id, payload);
        EXPECT_EQ(r.status, 200) << id << ": " << r.body;
        return RpcPayload(r.body);
    }
    // A successful answer carries no StatusCode, so an absent one reads as Ok.
    static std::string Status(const std::string& answer) {
        std::string s = JsonField(answer, {"StatusCode"});
        return s.empty() ? "Ok" : s;
    }
    // A missing field counts as 0, such as an obstacle the player does not own.
    static int64_t Number(const std::string& answer, std::initializer_list<const char*> path) {
        std::string s = JsonField(answer, path);
        return s.empty() ? 0 : std::stoll(s);
    }
    std::string Receipt(const std::string& userId, const std::string& product,
                        const std::string& transaction) {
        return StoreReceipt{transaction, product, userId, 0}.Sign(settings.storeKey);
    }
    static std::string Decode64(const std::string& text);

    TempDir dir;
    ServerThread server;
    ServerHostSettings settings;
    std::unique_ptr<ServerHost> host;
    uint16_t port = 0;
};

#include "server/nakama/Crypto.hpp"
inline std::string GameFixture::Decode64(const std::string& text) {
    return crypto::Base64Decode(text).value_or("");
}
