/*
 * Checks the server's HTTP side from a client's seat: device login, token refresh and expiry,
 * remote procedures, user lookup, routing, gzip and the body limit. Each test logs in under device
 * ids of its own, then sends requests through TestHttp and compares status, JSON fields and, where
 * the exact form matters, the whole body. Tokens are opened by decoding their middle part, so
 * claims can be compared before and after a refresh. Expiry is tested by advancing the server's
 * clock rather than by waiting, so the order of requests and advances within a test matters.
 */
#include <boost/json.hpp>

#include "NakamaFixture.hpp"
#include "base/Files.hpp"
#include "server/nakama/Crypto.hpp"

namespace {
class HttpFront : public NakamaFixture {};

// Values are read as C strings, so one with a NUL inside would be cut there, and a key given twice
// keeps its last value. Characters that JSON must escape are handled by the serializer.
std::string Body(std::initializer_list<std::pair<const char*, const char*>> fields) {
    boost::json::object o;
    for (auto [k, v] : fields) o[k] = v;
    return boost::json::serialize(o);
}
}  // namespace

// The first login must report created and the second must not, while both tokens carry the same
// uid. Claims are read from the token itself, since the login response is only checked for created
// and the token.
TEST_F(HttpFront, DeviceLoginCreatesOnceAndNamesTheAccount) {
    TestHttp http(port);
    HttpResult first = http.AuthenticateDevice("device-0001-abcdef");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(JsonField(first.body, {"created"}), "true");
    HttpResult again = http.AuthenticateDevice("device-0001-abcdef", "username=ignored");
    ASSERT_EQ(again.status, 200);
    EXPECT_FALSE(JsonHas(again.body, {"created"})) << "created is left out when false";

    // Both logins name the same account; the generated name is ten letters.
    auto claims = [](const std::string& token) {
        // The claims are the part between the first and the last dot: in "aaa.bb.c" the dots are
        // at 3 and 6, so two characters are taken from position 4.
        std::string payload =
            *crypto::Base64Decode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
        return payload;
    };
    std::string a = claims(JsonField(first.body, {"token"}));
    std::string b = claims(JsonField(again.body, {"token"}));
    EXPECT_EQ(JsonField(a, {"uid"}), JsonField(b, {"uid"}));
    std::string username = JsonField(a, {"usn"});
    EXPECT_EQ(username.size(), 10u);
    // The cast matters because isalpha is undefined for negative values, which a plain char can
    // hold.
    EXPECT_TRUE(std::all_of(username.begin(), username.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }));
    // Expiry is in seconds while StartMillis is in milliseconds, hence the division. The sum is
    // exact because this test never advances the server's clock; an advance before the first login
    // would break it.
    EXPECT_EQ(JsonField(a, {"exp"}),
              std::to_string(ServerThread::StartMillis / 1000 + settings.tokenExpirySeconds));
    for (const char* claim : {"tid", "iat"}) EXPECT_TRUE(JsonHas(a, {claim})) << claim;
    EXPECT_FALSE(JsonHas(a, {"vrs"})) << "no vars, no vrs";

    // A username given when the account is created takes the place of the generated one.
    HttpResult named = http.AuthenticateDevice("device-0002-abcdef", "create=true&username=racer42");
    EXPECT_EQ(JsonField(claims(JsonField(named.body, {"token"})), {"usn"}), "racer42");
}

TEST_F(HttpFront, DeviceLoginRefusesAsNakamaDoes) {
    TestHttp http(port);
    // This account has to exist before the table runs, or the "username taken" case would create
    // one and answer 200 instead of 409.
    http.AuthenticateDevice("device-0003-abcdef", "username=taken");
    std::string ok = TestHttp::BasicAuth(NakamaSettings::DefaultServerKey);
    struct Case {
        const char* what;
        std::string query, body, auth;
        int status;
        const char* message;
    };
    // One byte over the 128 allowed. The string is declared outside the table because Body
    // receives only a pointer into it.
    std::string longId(129, 'x');
    // The 401 cases send a device id that would otherwise be fine, so only the key can refuse
    // them. "No colon" encodes the right key alone, without the separator that Basic credentials
    // need, and "bearer instead of basic" sends the right key under the wrong scheme; both count
    // as an invalid key, not a missing one.
    for (const Case& c : {
             Case{"no server key", "", Body({{"id", "device-0004-abcdef"}}), "", 401, "Server key required"},
             Case{"wrong server key", "", Body({{"id", "device-0004-abcdef"}}), TestHttp::BasicAuth("nope"),
                  401, "Server key invalid"},
             Case{"no colon", "", Body({{"id", "device-0004-abcdef"}}),
                  "Basic " + crypto::Base64Encode(NakamaSettings::DefaultServerKey), 401,
                  "Server key invalid"},
             Case{"bearer instead of basic", "", Body({{"id", "device-0004-abcdef"}}),
                  std::string("Bearer ") + NakamaSettings::DefaultServerKey, 401, "Server key invalid"},
             Case{"no id", "", "{}", ok, 400, "Device ID is required."},
             Case{"empty body", "", "", ok, 400, "Device ID is required."},
             Case{"space in id", "", Body({{"id", "device 0004 abcdef"}}), ok, 400,
                  "Device ID invalid, no spaces or control characters allowed."},
             Case{"short id", "", Body({{"id", "short"}}), ok, 400,
                  "Device ID invalid, must be 10-128 bytes."},
             Case{"long id", "", Body({{"id", longId.c_str()}}), ok, 400,
                  "Device ID invalid, must be 10-128 bytes."},
             Case{"unknown device, create=false", "create=false", Body({{"id", "device-0005-abcdef"}}), ok,
                  404, "User account not found."},
             Case{"username taken", "username=taken", Body({{"id", "device-0006-abcdef"}}), ok, 409,
                  "Username is already in use."},
             Case{"control character in username", "username=a%01b", Body({{"id", "device-0007-abcdef"}}), ok,
                  400, "Username invalid, no spaces or control characters allowed."},
         }) {
        Headers headers{{"Content-Type", "application/json"}};
        // An empty auth leaves the header out altogether, which is what separates "Server key
        // required" from "Server key invalid".
        if (!c.auth.empty()) headers.emplace_back("Authorization", c.auth);
        HttpResult r =
            http.Send("POST", "/v2/account/authenticate/device" + (c.query.empty() ? "" : "?" + c.query),
                      c.body, headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(JsonField(r.body, {"message"}), c.message) << c.what;
        // The code in the body follows from the status: 401 gives 16, 404 gives 5, 409 gives 6,
        // and the 400 cases give 3. A new case with another status needs its own branch here, or
        // it will be expected to carry 3.
        EXPECT_EQ(JsonField(r.body, {"code"}), std::to_string(c.status == 401   ? 16
                                                              : c.status == 404 ? 5
                                                              : c.status == 409 ? 6
                                                                                : 3))
            << c.what;
        // A missing or wrong key also repeats its message in the www-authenticate header.
        if (c.status == 401) {
            EXPECT_EQ(r.Header("www-authenticate"), c.message) << c.what;
        }
    }
    // Text that isn't JSON, and a create value that is neither true nor false, are refused as bad
    // requests; only the status is pinned down, not the wording.
    HttpResult badJson =
        http.Send("POST", "/v2/account/authenticate/device", "{not json", {{"Authorization", ok}});
    EXPECT_EQ(badJson.status, 400);
    HttpResult badCreate = http.Send("POST", "/v2/account/authenticate/device?create=maybe",
                                     Body({{"id", "device-0008-abcdef"}}), {{"Authorization", ok}});
    EXPECT_EQ(badCreate.status, 400);
}

TEST_F(HttpFront, SqlLookingDeviceIdsAndUsernamesAreJustText) {
    TestHttp http(port);
    // The query decodes to Robert'); DROP TABLE users;-- and the device id carries quotes of its
    // own. That id has no spaces and is 19 bytes long, so it passes the format rules and reaches
    // storage. The username does contain spaces and is still expected to be accepted.
    HttpResult r = http.Send(
        "POST", "/v2/account/authenticate/device?username=Robert%27%29%3B%20DROP%20TABLE%20users%3B--",
        Body({{"id", "a'OR'1'='1'--device"}}),
        {{"Authorization", TestHttp::BasicAuth(NakamaSettings::DefaultServerKey)}});
    ASSERT_EQ(r.status, 200) << r.body;
    // A second sign-up after the odd one shows that accounts can still be created, and it supplies
    // the token the lookup needs.
    Login other = LoginDevice("plain-device-0001");
    TestHttp lookup(port);
    HttpResult users = lookup.Send("GET", "/v2/user?usernames=Robert%27%29%3B%20DROP%20TABLE%20users%3B--&",
                                   "", {{"Authorization", "Bearer " + other.token}});
    ASSERT_EQ(users.status, 200) << users.body;
    // A single quote needs no escaping in JSON, so the name can be searched for in the raw body.
    EXPECT_NE(users.body.find("Robert'); DROP TABLE users;--"), std::string::npos) << users.body;
    // The same device logs into the same account: the text was stored as it came.
    HttpResult again =
        http.Send("POST", "/v2/account/authenticate/device", Body({{"id", "a'OR'1'='1'--device"}}),
                  {{"Authorization", TestHttp::BasicAuth(NakamaSettings::DefaultServerKey)}});
    EXPECT_FALSE(JsonHas(again.body, {"created"}));
}

TEST_F(HttpFront, RefreshKeepsTheLoginAndRefusesWhatIsNotARefreshToken) {
    Login login = LoginDevice("device-0010-abcdef");
    // Without this advance the old and new expiry would be equal, and the test could not tell a
    // renewed token from a copied one.
    server.AdvanceSeconds(100);
    TestHttp http(port);
    HttpResult r = http.Refresh(login.refresh);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(JsonHas(r.body, {"created"}));
    auto payload = [](const std::string& token) {
        return *crypto::Base64Decode(
            token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
    };
    std::string before = payload(login.token), after = payload(JsonField(r.body, {"token"}));
    // The token id and issue time belong to the login and survive a refresh; only the expiry
    // moves, counted from the moment of refreshing. That is why it ends up exactly 100 seconds
    // later.
    EXPECT_EQ(JsonField(before, {"tid"}), JsonField(after, {"tid"}));
    EXPECT_EQ(JsonField(before, {"iat"}), JsonField(after, {"iat"}));
    EXPECT_EQ(std::stoll(JsonField(after, {"exp"})), std::stoll(JsonField(before, {"exp"})) + 100);

    // The session token is well formed and still valid, so its refusal shows that the two kinds of
    // token are not interchangeable.
    for (const auto& [what, token] : std::vector<std::pair<const char*, std::string>>{
             {"session token", login.token}, {"garbage", "garbage"}}) {
        HttpResult bad = http.Refresh(token);
        EXPECT_EQ(bad.status, 401) << what;
        EXPECT_EQ(JsonField(bad.body, {"message"}), "Refresh token invalid or expired.") << what;
    }
    EXPECT_EQ(JsonField(http.Refresh("").body, {"message"}), "Refresh token is required.");
    // A good refresh token is not enough by itself: the server key is checked on this route as
    // well.
    EXPECT_EQ(http.Refresh(login.refresh, "wrongkey").status, 401);

    // Vars given on refresh replace those of the login.
    HttpResult withVars =
        http.Send("POST", "/v2/account/session/refresh",
                  R"({"token":")" + login.refresh + R"(","vars":{"build":"1.4.3"}})",
                  {{"Authorization", TestHttp::BasicAuth(NakamaSettings::DefaultServerKey)}});
    // Vars sit inside the token under vrs, so the new value is read from the refreshed token and
    // not from the response.
    EXPECT_EQ(JsonField(payload(JsonField(withVars.body, {"token"})), {"vrs", "build"}), "1.4.3");
}

TEST_F(HttpFront, ExpiredTokensAreRefusedUntilRefreshed) {
    Login login = LoginDevice("device-0011-abcdef");
    TestHttp http(port);
    EXPECT_EQ(http.Rpc(login.token, "echo", "hi").status, 200);
    // The clock moves by exactly the token's lifetime, so this also fixes the boundary: a token is
    // refused from the second it expires, not one later.
    server.AdvanceSeconds(static_cast<double>(settings.tokenExpirySeconds));
    HttpResult expired = http.Rpc(login.token, "echo", "hi");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(JsonField(expired.body, {"message"}), "Auth token invalid");
    // The refresh token has to outlive the session token for this to work, so the refresh setting
    // must be the longer of the two.
    HttpResult refreshed = http.Refresh(login.refresh);
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(http.Rpc(JsonField(refreshed.body, {"token"}), "echo", "hi").status, 200);
    // The refresh token's age is now the sum of both lifetimes, since it was issued at login and
    // using it above does not extend it.
    server.AdvanceSeconds(static_cast<double>(settings.refreshTokenExpirySeconds));
    EXPECT_EQ(http.Refresh(login.refresh).status, 401);
}

TEST_F(HttpFront, ProceduresFollowTheRestRules) {
    Login login = LoginDevice("device-0012-abcdef");
    TestHttp http(port);
    std::string bearer = "Bearer " + login.token;
    // The claims name a real user and a time 60 seconds after the server's start, with the clock
    // left alone in this test, so it is the signing key that gets this token refused.
    std::string foreign =
        session_token::Sign(TokenClaims{"t", login.userId, "x", {}, ServerThread::StartMillis / 1000 + 60, 0},
                            "someone-elses-key");
    struct Case {
        const char* what;
        std::string method, target, body, auth;
        int status;
        std::string body_expected;  // exact body, or the message of an error
    };
    // By default a request body is a JSON string whose content is the payload, and the reply wraps
    // the result as a string again; with unwrap both travel as they are. That is why the same
    // object is echoed with unwrap and refused without it. "Auth before id" names an unknown
    // procedure without credentials and must get 401, not 404, so credentials are checked before
    // the name is looked up.
    for (const Case& c : {
             Case{"string literal", "POST", "/v2/rpc/echo", R"("{\"laps\":3}")", bearer, 200,
                  R"({"payload":"{\"laps\":3}"})"},
             Case{"ids are case-insensitive", "POST", "/v2/rpc/ECHO", R"("x")", bearer, 200,
                  R"({"payload":"x"})"},
             Case{"empty string", "POST", "/v2/rpc/echo", R"("")", bearer, 200, R"({"payload":""})"},
             Case{"unwrap", "POST", "/v2/rpc/echo?unwrap", R"({"laps":3})", bearer, 200, R"({"laps":3})"},
             Case{"GET has no payload", "GET", "/v2/rpc/echo?x=1", "", bearer, 200, R"({"payload":""})"},
             Case{"raw object body", "POST", "/v2/rpc/echo", R"({"laps":3})", bearer, 400,
                  "json: cannot unmarshal object into Go value of type string"},
             Case{"unknown id", "POST", "/v2/rpc/nothing", R"("")", bearer, 404, "RPC function not found"},
             Case{"no id", "POST", "/v2/rpc/", R"("")", bearer, 400, "RPC ID must be set"},
             Case{"no auth", "POST", "/v2/rpc/echo", R"("")", "", 401, "Auth token or HTTP key required"},
             Case{"bad token", "POST", "/v2/rpc/echo", R"("")", "Bearer abc.def.ghi", 401,
                  "Auth token invalid"},
             Case{"foreign token", "POST", "/v2/rpc/echo", R"("")", "Bearer " + foreign, 401,
                  "Auth token invalid"},
             Case{"wrong http key", "POST", "/v2/rpc/echo?http_key=nope", R"("")", "", 401,
                  "HTTP key invalid"},
             Case{"auth before id", "POST", "/v2/rpc/nothing", R"("")", "", 401,
                  "Auth token or HTTP key required"},
             Case{"procedure refuses", "POST", "/v2/rpc/refuse", R"("")", bearer, 400, "race is full"},
             Case{"procedure fails", "POST", "/v2/rpc/explode", R"("")", bearer, 500,
                  "Internal server error"},
         }) {
        Headers headers{{"Content-Type", "application/json"}};
        if (!c.auth.empty()) headers.emplace_back("Authorization", c.auth);
        HttpResult r = http.Send(c.method, c.target, c.body, headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // Successful replies are compared whole, which also catches extra fields. Errors carry
        // their text twice, under message and under error, and both must match.
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body_expected) << c.what;
        } else {
            EXPECT_EQ(JsonField(r.body, {"message"}), c.body_expected) << c.what;
            EXPECT_EQ(JsonField(r.body, {"error"}), c.body_expected) << c.what;
        }
    }
    HttpResult whoami = http.Send("POST", "/v2/rpc/whoami", R"("")", {{"Authorization", bearer}});
    // The payload starts with the user id, so only that many characters are compared; what follows
    // is left out of this check.
    EXPECT_EQ(RpcPayload(whoami.body).substr(0, login.userId.size()), login.userId);
    // With the generated HTTP key, kept in the data folder, the procedure runs as nobody.
    std::string keys = ReadFile(dir.Path() / "server-keys.json").value_or("");
    std::string httpKey = JsonField(keys, {"http_key"});
    // Stops the test if the key file is missing or lacks the field, since the requests below would
    // then fail for a misleading reason.
    ASSERT_EQ(httpKey.size(), 64u);
    // Two bars with nothing around them mean that the procedure ran without a user id or a
    // username.
    EXPECT_EQ(RpcPayload(http.Send("POST", "/v2/rpc/whoami?http_key=" + httpKey, R"("")").body), "||");
    // The same key is accepted in a Basic header in place of the http_key parameter.
    EXPECT_EQ(RpcPayload(http.Send("POST", "/v2/rpc/whoami", R"("")",
                                   {{"Authorization", TestHttp::BasicAuth(httpKey)}})
                             .body),
              "||");
}

TEST_F(HttpFront, UsersHealthAndRouting) {
    Login a = LoginDevice("device-0020-abcdef", "username=alpha");
    LoginDevice("device-0021-abcdef", "username=beta");
    TestHttp http(port);
    std::string bearer = "Bearer " + a.token;
    // Repeated parameters add up, and neither the unknown name nor the trailing ampersand is an
    // error: three names are asked for and two users come back.
    HttpResult users = http.Send("GET", "/v2/user?usernames=alpha&usernames=beta&usernames=nobody&", "",
                                 {{"Authorization", bearer}});
    ASSERT_EQ(users.status, 200);
    boost::json::value v = boost::json::parse(users.body);
    ASSERT_EQ(v.at("users").as_array().size(), 2u) << users.body;
    EXPECT_EQ(
        http.Send("GET", "/v2/user?ids=" + a.userId, "", {{"Authorization", bearer}}).body.find("alpha") !=
            std::string::npos,
        true);
    // When nobody matches, the users field is left out entirely instead of being an empty array.
    EXPECT_EQ(http.Send("GET", "/v2/user?usernames=nobody", "", {{"Authorization", bearer}}).body, "{}");
    // An id that cannot be valid is refused, unlike a name nobody has, and the message quotes the
    // offending text.
    HttpResult badId = http.Send("GET", "/v2/user?ids=xyz", "", {{"Authorization", bearer}});
    EXPECT_EQ(badId.status, 400);
    EXPECT_EQ(JsonField(badId.body, {"message"}), "ID 'xyz' is not a valid system ID.");
    HttpResult noToken = http.Send("GET", "/v2/user?usernames=alpha");
    EXPECT_EQ(noToken.status, 401);
    // This wording differs from the one for procedures, because an HTTP key is no alternative
    // here.
    EXPECT_EQ(JsonField(noToken.body, {"message"}), "Auth token required");

    EXPECT_EQ(http.Send("GET", "/healthcheck").body, "{}");
    EXPECT_EQ(http.Send("GET", "/").status, 200);
    HttpResult missing = http.Send("GET", "/v2/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"code":5,"message":"Not Found"})");
    // The path exists but takes POST. The answer is then 501, not 404 as for an unknown path, nor
    // the 405 its message might suggest.
    HttpResult wrongMethod = http.Send("GET", "/v2/account/authenticate/device");
    EXPECT_EQ(wrongMethod.status, 501);
    EXPECT_EQ(JsonField(wrongMethod.body, {"message"}), "Method Not Allowed");
    // Checked on the 404 reply, so errors must carry the caching header too.
    EXPECT_EQ(missing.Header("cache-control"), "no-store, no-cache, must-revalidate");
}

TEST_F(HttpFront, GzipBothWaysAndTheBodyLimit) {
    Login login = LoginDevice("device-0030-abcdef");
    TestHttp http(port);
    // These headers declare a compressed body and also ask for a compressed reply. They suit only
    // bodies passed through Gzip; the uncompressed requests below build their own.
    Headers gzipped{{"Authorization", "Bearer " + login.token},
                    {"Content-Encoding", "gzip"},
                    {"Accept-Encoding", "br, gzip"}};
    HttpResult r = http.Send("POST", "/v2/rpc/echo", Gzip(R"("{\"laps\":3}")"), gzipped);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-encoding"), "gzip");
    EXPECT_EQ(Gunzip(r.body), R"({"payload":"{\"laps\":3}"})");
    // q-values are not parsed: "gzip;q=1" is not gzip.
    HttpResult plain =
        http.Send("POST", "/v2/rpc/echo", R"("x")",
                  {{"Authorization", "Bearer " + login.token}, {"Accept-Encoding", "gzip;q=1"}});
    EXPECT_EQ(plain.body, R"({"payload":"x"})");
    // The header promises gzip and the body isn't, which must count as the client's error, a 400
    // and not a 500.
    HttpResult corrupt =
        http.Send("POST", "/v2/rpc/echo", "definitely not gzip",
                  {{"Authorization", "Bearer " + login.token}, {"Content-Encoding", "gzip"}});
    EXPECT_EQ(corrupt.status, 400);

    // With its two quotes this is maxRequestBytes + 2 bytes, just over the limit.
    std::string big = "\"" + std::string(settings.maxRequestBytes, 'a') + "\"";
    HttpResult tooLarge =
        http.Send("POST", "/v2/rpc/echo", big, {{"Authorization", "Bearer " + login.token}});
    EXPECT_EQ(tooLarge.status, 400);
    EXPECT_EQ(JsonField(tooLarge.body, {"message"}), "http: request body too large");
    // The limit is on the bytes received: the same text compressed fits, but not once it
    // decodes past the limit.
    HttpResult compressedBig = http.Send("POST", "/v2/rpc/echo", Gzip(big), gzipped);
    // Repeated letters compress to far less than the limit, so this refusal comes from the decoded
    // size. Without that check a small request could unpack into a huge one.
    EXPECT_EQ(compressedBig.status, 400);
    // Decoded, this is 98 bytes under the limit: 100 fewer letters plus the two quotes. It shows
    // that compressed bodies close to the limit still pass.
    std::string fits = "\"" + std::string(settings.maxRequestBytes - 100, 'a') + "\"";
    EXPECT_EQ(http.Send("POST", "/v2/rpc/echo", Gzip(fits), gzipped).status, 200);
}
