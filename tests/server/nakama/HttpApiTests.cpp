/*
 * Holds device login to its limits over HTTP: a username must be valid UTF-8, and vars may have at
 * most 16 entries and 2048 bytes once serialized. Each test runs a table of inputs that must be
 * refused with status 400, and also a login that must succeed, so a check that refuses everything
 * fails too. The tokens of the accepted logins are then used on whoami, and in the vars test on
 * refresh, because a limit that lets through an unusable token would be no good.
 */
#include <boost/json.hpp>

#include "NakamaFixture.hpp"
#include "server/nakama/Crypto.hpp"

namespace {
class HttpApiLimits : public NakamaFixture {
protected:
    // The query is appended as it stands, so callers percent-encode it themselves; an empty one
    // drops the question mark as well.
    HttpResult Login(TestHttp& http, const std::string& query, const std::string& body) {
        return http.Send("POST", "/v2/account/authenticate/device" + (query.empty() ? "" : "?" + query), body,
                         {{"Authorization", TestHttp::BasicAuth(settings.serverKey)},
                          {"Content-Type", "application/json"}});
    }
};

std::string DeviceBody(const std::string& deviceId, const boost::json::object& vars = {}) {
    boost::json::object body{{"id", deviceId}};
    if (!vars.empty()) body["vars"] = vars;
    return boost::json::serialize(body);
}

// valueBytes counts characters before JSON escaping, so a fill of quotes takes twice that in the
// serialized text. The first ten keys are two characters long, k10 and later three.
boost::json::object Vars(int count, size_t valueBytes, char fill = 'v') {
    boost::json::object vars;
    for (int i = 0; i < count; ++i) vars["k" + std::to_string(i)] = std::string(valueBytes, fill);
    return vars;
}

constexpr const char* kVarsRefused = "Vars invalid, must be at most 16 entries and 2048 bytes.";
}  // namespace

TEST_F(HttpApiLimits, UsernamesMustBeUtf8AndTheDeviceStaysUsable) {
    TestHttp http(port);
    struct Case {
        const char* what;
        const char* username;  // as it appears in the query
    };
    // The cases share one device id, so a refused login that still made an account would show up
    // below as a missing created field.
    for (const Case& c : {Case{"bytes that start nothing", "%ff%fe"},
                          Case{"a lone continuation byte", "racer%80"}, Case{"an overlong slash", "%C0%AF"},
                          Case{"a surrogate half", "%ED%A0%80"}, Case{"a cut-off sequence", "racer%E2%82"}}) {
        HttpResult r = Login(http, std::string("username=") + c.username, DeviceBody("device-0400-abcdef"));
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
        EXPECT_EQ(JsonField(r.body, {"code"}), "3") << c.what;
        EXPECT_EQ(JsonField(r.body, {"message"}), "Username invalid, must be valid UTF-8.") << c.what;
    }
    // Nothing was created: the same device signs up with a proper name, and its token works.
    HttpResult named = Login(http, "username=Jos%C3%A9%F0%9F%8F%8E", DeviceBody("device-0400-abcdef"));
    ASSERT_EQ(named.status, 200) << named.body;
    EXPECT_EQ(JsonField(named.body, {"created"}), "true");
    HttpResult whoami = http.Rpc(JsonField(named.body, {"token"}), "whoami", "");
    ASSERT_EQ(whoami.status, 200) << whoami.body;
    EXPECT_NE(RpcPayload(whoami.body).find("|José🏎|"), std::string::npos) << whoami.body;
}

TEST_F(HttpApiLimits, VarsAreLimitedSoTokensFitInARequest) {
    TestHttp http(port);
    struct Case {
        const char* what;
        boost::json::object vars;
    };
    // The byte limit applies after escaping: 1100 quotes become 2200 bytes and 400 control
    // characters, six bytes each, become 2400, though both are under 2048 raw. The seventeen short
    // entries serialize to only 161 bytes, so their count alone refuses them.
    for (const Case& c : {Case{"seventeen entries", Vars(17, 1)}, Case{"one long value", Vars(1, 2100)},
                          Case{"240 KB in all", Vars(1, 240 * 1024)},
                          Case{"short, but long once escaped", Vars(1, 1100, '"')},
                          Case{"control characters escape six-fold", Vars(1, 400, '\x01')}}) {
        HttpResult r = Login(http, "", DeviceBody("device-0410-abcdef", c.vars));
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.body.substr(0, 200);
        EXPECT_EQ(r.body, boost::json::serialize(boost::json::object{{"code", 3}, {"message", kVarsRefused}}))
            << c.what;
    }

    // The most a login may carry, with the longest username that escapes, still makes a token
    // the server takes back in a header.
    boost::json::object most = Vars(16, 59, '"');
    // Ten entries of 125 bytes, six of 126, fifteen commas and two braces make 2023. One more
    // quote in each value would add 32 bytes and pass 2048.
    ASSERT_EQ(boost::json::serialize(most).size(), 2023u);
    std::string quotes;
    for (int i = 0; i < 128; ++i) quotes += "%22";
    HttpResult login = Login(http, "username=" + quotes, DeviceBody("device-0411-abcdef", most));
    ASSERT_EQ(login.status, 200) << login.body.substr(0, 200);
    EXPECT_EQ(http.Rpc(JsonField(login.body, {"token"}), "whoami", "").status, 200);
    HttpResult kept = http.Refresh(JsonField(login.body, {"refresh_token"}), settings.serverKey);
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(http.Rpc(JsonField(kept.body, {"token"}), "whoami", "").status, 200);

    // Refresh takes new vars under the same limit.
    boost::json::object refresh{{"token", JsonField(login.body, {"refresh_token"})},
                                {"vars", Vars(1, 240 * 1024)}};
    HttpResult refused = http.Send("POST", "/v2/account/session/refresh", boost::json::serialize(refresh),
                                   {{"Authorization", TestHttp::BasicAuth(settings.serverKey)}});
    EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 200);
    EXPECT_EQ(JsonField(refused.body, {"message"}), kVarsRefused);
}
