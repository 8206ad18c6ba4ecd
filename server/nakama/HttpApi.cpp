/*
 * Answers the front's HTTP requests: Handle parses the target, picks an endpoint by its path,
 * checks the method and returns a finished HttpReply, without touching a socket. Device login and
 * session refresh check the server key and end in IssueSession, which signs a session token and a
 * refresh token with separate key fields. Later requests bring the session token back, and
 * BearerClaims or AuthenticateSocket verifies it. Failures are chosen as gRPC codes, which
 * HttpStatus turns into HTTP statuses while the reply is built. A StorageError is caught in the
 * endpoint that called the account store and becomes code 13.
 */
#include "server/nakama/HttpApi.hpp"

#include <boost/json.hpp>
#include <ctime>

#include "base/Log.hpp"
#include "engine/json/Utf8.hpp"
#include "server/nakama/Crypto.hpp"
#include "server/nakama/NakamaSettings.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/nakama/ServerClock.hpp"
#include "server/nakama/ServerKeys.hpp"
#include "server/nakama/SessionDirectory.hpp"
#include "server/nakama/WireJson.hpp"
#include "server/storage/AccountStore.hpp"
#include "server/storage/Database.hpp"

namespace {
// Vars travel in both tokens, and the session token in every request's header: these bounds
// keep the largest token a few KiB, well inside the header limit of this server and of Nakama.
constexpr size_t kMaxVars = 16;
constexpr size_t kMaxVarsJsonBytes = 2048;

// gRPC status code → HTTP status, as Nakama's gateway maps them.
int HttpStatus(int code) {
    switch (code) {
        case 0:
            return 200;
        case 1:
            return 499;
        case 3:
        case 9:
        case 11:
            return 400;
        case 4:
            return 504;
        case 5:
            return 404;
        case 6:
        case 10:
            return 409;
        case 7:
            return 403;
        case 8:
            return 429;
        case 12:
            return 501;
        case 14:
            return 503;
        case 16:
            return 401;
        // Codes without a case land here, among them 13, which the endpoints give for storage
        // failures, so those reach the client as 500.
        default:
            return 500;
    }
}

HttpReply Json(const boost::json::object& body, int status = 200) {
    HttpReply reply;
    reply.status = status;
    reply.body = boost::json::serialize(body);
    return reply;
}

// {"code":…,"message":…} of the gateway endpoints; a 401 also names the failure in WWW-Authenticate.
HttpReply GatewayError(int code, const std::string& message) {
    boost::json::object body;
    body["code"] = code;
    body["message"] = message;
    HttpReply reply = Json(body, HttpStatus(code));
    if (code == 16) reply.headers.emplace_back("WWW-Authenticate", message);
    return reply;
}

HttpReply VarsTooLarge() {
    return GatewayError(3, "Vars invalid, must be at most " + std::to_string(kMaxVars) + " entries and " +
                               std::to_string(kMaxVarsJsonBytes) + " bytes.");
}

// What the front answers on its own when a request is not HTTP as it must be written, in the
// words Go's HTTP server uses.
HttpReply PlainStatus(int status, const char* text) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = text;
    reply.compressible = false;
    return reply;
}

// The RPC endpoint's errors carry the message twice.
HttpReply RpcError(int code, const std::string& message) {
    boost::json::object body;
    body["error"] = message;
    body["message"] = message;
    body["code"] = code;
    return Json(body, HttpStatus(code));
}

// Decodes in a single pass, so decoded text is not decoded again: "%2541" gives "%41", not "A". A
// '%' without two hex digits after it is kept as written, so malformed input does not fail. Query
// strings pass plusIsSpace; in a path '+' stays a plus.
std::string PercentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        // i + 2 is the index of the second digit and must lie inside s. In "%4F" it is 2 with a
        // size of 3, giving 4 * 16 + 15 = 79, the letter O; in "%4" the test fails and both
        // characters are copied.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

bool HasSpaceOrControl(std::string_view s) {
    // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, compare above
    // 0x20. Where char is signed they would be negative and count as control characters.
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

bool HasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Measured as written into the token, where quotes and control characters take more room.
bool VarsFit(const std::map<std::string, std::string>& vars) {
    // The count is tested first, so a map with too many entries is not serialized at all. The byte
    // limit covers the whole object with its braces, quotes and commas: {"a":"b"} counts as 9
    // bytes, and a quote inside a value takes 2.
    if (vars.size() > kMaxVars) return false;
    boost::json::object object;
    for (const auto& [key, value] : vars) object[key] = value;
    return boost::json::serialize(object).size() <= kMaxVarsJsonBytes;
}

// Formats Unix seconds in UTC: 0 gives "1970-01-01T00:00:00Z". That is 20 characters and a
// terminator for a four-digit year, which the buffer holds. gmtime_r fills the local tm, so
// concurrent calls share no static result.
std::string Rfc3339(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string RandomUsername() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string bytes = crypto::RandomBytes(10);
    std::string name;
    // The cast keeps the index from going negative where char is signed. A byte of 200 gives 200 %
    // 52 = 44, which is 's', since the lower-case letters start at index 26.
    for (char c : bytes) name += letters[uint8_t(c) % 52];
    return name;
}

// Parses a request body that must be a JSON object (an empty body reads as {}).
bool ParseBodyObject(const std::string& body, boost::json::object& out, std::string& error) {
    // Reading a blank body as an empty object lets the caller name the field that is missing, as
    // in "Device ID is required.", instead of reporting a parse error.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
        out = {};
        return true;
    }
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(body, ec);
    if (ec) {
        error = "Malformed request body: " + ec.message();
        return false;
    }
    if (!v.is_object()) {
        error = "Malformed request body: expected an object";
        return false;
    }
    out = std::move(v.as_object());
    return true;
}
}  // namespace

const std::string& HttpRequest::Header(const std::string& lowerName) const {
    // The result is a reference that callers keep, so the fallback must outlive the call;
    // returning a temporary string would leave them with a dangling reference.
    static const std::string empty;
    auto it = headers.find(lowerName);
    return it == headers.end() ? empty : it->second;
}

// A missing parameter and one with an empty value both read as an empty string. Callers that must
// tell them apart ask Has as well, as device login does for create and username.
std::string Target::First(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

// Splits at '?', '&' and '=' before decoding, so an encoded %26 or %3D stays part of its name or
// value. Names go through SnakeCase, so lookups must use the snake_case form. A repeated name may
// appear in the query more than once, which GetUsers relies on for ids and usernames.
Target Target::Parse(const std::string& target) {
    Target t;
    size_t q = target.find('?');
    t.path = PercentDecode(target.substr(0, q), false);
    if (q == std::string::npos) return t;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        // Clients end their addresses with '?' or '&': an empty parameter is nothing.
        if (!pair.empty()) {
            // Only the first '=' separates: "a=b=c" gives name "a" and value "b=c". A bare name
            // such as "unwrap" is stored with an empty value, so that Has can find it.
            size_t eq = pair.find('=');
            std::string name = wire::SnakeCase(PercentDecode(pair.substr(0, eq), true));
            std::string value = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true);
            t.query.emplace(std::move(name), std::move(value));
        }
        // The last pair has no '&' after it. Without this break amp + 1 would wrap around to 0,
        // nothing would be removed from rest and the loop would not end.
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return t;
}

HttpApi::HttpApi(const NakamaSettings& settings, const ServerKeys& keys, ServerClock& clock,
                 AccountStore& accounts, RpcRegistry& rpcs, SessionDirectory& sessions)
    : _settings(settings),
      _keys(keys),
      _clock(clock),
      _accounts(accounts),
      _rpcs(rpcs),
      _sessions(sessions) {}

HttpReply HttpApi::BodyTooLarge() {
    boost::json::object body;
    body["code"] = 3;
    body["message"] = "http: request body too large";
    return Json(body, 400);
}

HttpReply HttpApi::BadBodyCoding() {
    return GatewayError(3, "Request body is not valid for its Content-Encoding");
}

HttpReply HttpApi::MalformedRequest() { return PlainStatus(400, "400 Bad Request"); }
HttpReply HttpApi::HeaderTooLarge() { return PlainStatus(431, "431 Request Header Fields Too Large"); }

HttpReply HttpApi::Handle(const HttpRequest& request) {
    Target target = Target::Parse(request.target);
    const std::string& path = target.path;
    const std::string& method = request.method;
    // Answered before routing, so OPTIONS gets the same empty reply for any path, even one that
    // would otherwise be Not Found.
    if (method == "OPTIONS") {
        HttpReply reply;
        reply.contentType.clear();
        reply.compressible = false;
        return reply;
    }
    // Each route tests its path first and its method second, so a known path with the wrong method
    // gives code 12, sent as HTTP 501, while an unknown path gives code 5, sent as 404.
    auto only = [&](std::initializer_list<const char*> allowed) {
        for (const char* m : allowed)
            if (method == m) return true;
        return false;
    };
    if (path == "/") {
        if (!only({"GET", "HEAD"})) return GatewayError(12, "Method Not Allowed");
        HttpReply reply;
        reply.contentType.clear();
        reply.compressible = false;
        return reply;
    }
    if (path == "/healthcheck") {
        if (!only({"GET", "HEAD"})) return GatewayError(12, "Method Not Allowed");
        return Json({});
    }
    if (path == "/v2/account/authenticate/device") {
        if (!only({"POST"})) return GatewayError(12, "Method Not Allowed");
        return AuthenticateDevice(request, target);
    }
    if (path == "/v2/account/session/refresh") {
        if (!only({"POST"})) return GatewayError(12, "Method Not Allowed");
        return RefreshSession(request);
    }
    if (path == "/v2/user") {
        if (!only({"GET"})) return GatewayError(12, "Method Not Allowed");
        return GetUsers(request, target);
    }
    if (path == "/v2/rpc" || path.rfind("/v2/rpc/", 0) == 0) {
        if (!only({"GET", "POST"})) return GatewayError(12, "Method Not Allowed");
        // The prefix "/v2/rpc/" is 8 characters, so "/v2/rpc/abc" gives "abc", while "/v2/rpc" and
        // "/v2/rpc/" both give an empty id. The path is already decoded, so a slash written as %2F
        // inside the id is kept as part of it.
        std::string id = path.size() > 8 ? path.substr(8) : "";
        // The C++ client names the procedure in the query when it uses GET.
        if (id.empty()) id = target.First("id");
        return CallRpc(request, target, id);
    }
    return GatewayError(5, "Not Found");
}

// Returns the failure text, so an empty string means the key was accepted. The key is the user
// name part of the Basic credentials, before the first colon; what follows the colon is not looked
// at, but the colon itself must be there.
std::string HttpApi::CheckServerKey(const HttpRequest& request) const {
    const std::string& header = request.Header("authorization");
    if (header.empty()) return "Server key required";
    if (header.rfind("Basic ", 0) != 0) return "Server key invalid";
    auto decoded = crypto::Base64Decode(header.substr(6));
    if (!decoded) return "Server key invalid";
    size_t colon = decoded->find(':');
    if (colon == std::string::npos) return "Server key invalid";
    if (!crypto::ConstantTimeEqual(decoded->substr(0, colon), _keys.serverKey)) return "Server key invalid";
    return {};
}

// Sets failure on each path that returns no claims and leaves it alone on success. It verifies
// with encryptionKey, the key IssueSession signs session tokens with, and passes the current time
// for the expiry.
std::optional<TokenClaims> HttpApi::BearerClaims(const HttpRequest& request, std::string& failure) const {
    const std::string& header = request.Header("authorization");
    if (header.empty()) {
        failure = "Auth token required";
        return std::nullopt;
    }
    if (header.rfind("Bearer ", 0) != 0) {
        failure = "Auth token invalid";
        return std::nullopt;
    }
    auto claims = session_token::Verify(header.substr(7), _keys.encryptionKey, _clock.NowSeconds());
    if (!claims) failure = "Auth token invalid";
    return claims;
}

std::optional<TokenClaims> HttpApi::AuthenticateSocket(const HttpRequest& request,
                                                       const Target& target) const {
    std::string token = target.First("token");
    const std::string& header = request.Header("authorization");
    // A Bearer header replaces the token from the query, even when nothing follows "Bearer ", in
    // which case the socket is refused. A header of another scheme is ignored and the query token
    // stands.
    if (header.rfind("Bearer ", 0) == 0) token = header.substr(7);
    if (token.empty()) return std::nullopt;
    return session_token::Verify(token, _keys.encryptionKey, _clock.NowSeconds());
}

// Both tokens are copies of the same claims, so they share the token id, user, vars and issue time
// and differ in expiry and key. The expiresAt passed in is overwritten, so callers need not set
// it. With now at 1000 and lifetimes of 60 and 3600 seconds, the tokens expire at 1060 and 4600.
// Both lifetimes count from now, so a refresh also renews the refresh token.
std::string HttpApi::IssueSession(const TokenClaims& claims, bool created) const {
    int64_t now = _clock.NowSeconds();
    TokenClaims session = claims;
    session.expiresAt = now + _settings.tokenExpirySeconds;
    TokenClaims refresh = claims;
    refresh.expiresAt = now + _settings.refreshTokenExpirySeconds;
    boost::json::object body;
    // The field is present only for a new account; a client reads its absence as false.
    if (created) body["created"] = true;
    body["token"] = session_token::Sign(session, _keys.encryptionKey);
    body["refresh_token"] = session_token::Sign(refresh, _keys.refreshEncryptionKey);
    return boost::json::serialize(body);
}

// The order of the checks decides which error a client sees: the body and the create parameter are
// parsed before the server key is checked, so a malformed request gets code 3 even with a wrong
// key. The remaining checks on the device id, username and vars come before any access to the
// store, so a refused request creates no account.
HttpReply HttpApi::AuthenticateDevice(const HttpRequest& request, const Target& target) {
    boost::json::object body;
    std::string error;
    if (!ParseBodyObject(request.body, body, error)) return GatewayError(3, error);
    bool create = true;
    if (target.Has("create")) {
        auto parsed = wire::ParseBool(target.First("create"));
        if (!parsed) return GatewayError(3, "Invalid value for query parameter create");
        create = *parsed;
    }
    std::string deviceId;
    std::map<std::string, std::string> vars;
    if (const auto* id = wire::Find(body, "id"); id && !wire::ReadString(*id, deviceId))
        return GatewayError(3, "Malformed request body: id must be a string");
    if (const auto* v = wire::Find(body, "vars"); v && !wire::ReadStringMap(*v, vars))
        return GatewayError(3, "Malformed request body: vars must map strings to strings");

    if (std::string keyFailure = CheckServerKey(request); !keyFailure.empty())
        return GatewayError(16, keyFailure);
    if (deviceId.empty()) return GatewayError(3, "Device ID is required.");
    if (HasSpaceOrControl(deviceId))
        return GatewayError(3, "Device ID invalid, no spaces or control characters allowed.");
    // The limits are inclusive and count bytes, not characters.
    if (deviceId.size() < 10 || deviceId.size() > 128)
        return GatewayError(3, "Device ID invalid, must be 10-128 bytes.");
    std::string username = target.First("username");
    // Only a username that was actually given is checked: "username=" is refused as empty, while a
    // request without the parameter goes on with an empty string.
    if (target.Has("username")) {
        if (HasControl(username))
            return GatewayError(3, "Username invalid, no spaces or control characters allowed.");
        // Tokens are JSON: a name that is not UTF-8 would make tokens the server itself refuses.
        if (json::InvalidUtf8At(username) != std::string::npos)
            return GatewayError(3, "Username invalid, must be valid UTF-8.");
        if (username.empty() || username.size() > 128)
            return GatewayError(3, "Username invalid, must be 1-128 bytes.");
    }
    if (!VarsFit(vars)) return VarsTooLarge();

    AccountStore::DeviceLogin login;
    try {
        // With create=false the store is only searched. The outcome is filled in as Existing by
        // hand, so the shared code below works for both branches and the reply carries no created
        // field.
        if (!create) {
            auto existing = _accounts.FindByDevice(deviceId);
            if (!existing) return GatewayError(5, "User account not found.");
            login = {AccountStore::Outcome::Existing, *existing};
        } else {
            // RandomUsername is passed as a function, not as a finished name, so the store can
            // call it when it needs one.
            login = _accounts.FindOrCreateByDevice(deviceId, username, crypto::NewUuid(), _clock.NowSeconds(),
                                                   RandomUsername);
        }
    } catch (const StorageError& e) {
        // The log gets the storage error's own text, while the client gets a fixed message that
        // tells nothing about the database.
        Log::Error("device login: {}", e.what());
        return GatewayError(13, "Error finding or creating user account.");
    }
    if (login.outcome == AccountStore::Outcome::UsernameTaken)
        return GatewayError(6, "Username is already in use.");

    TokenClaims claims;
    // The id and name come from the account the store returned, not from the request, so the token
    // shows the name that is on record even if the client asked for another.
    claims.tokenId = crypto::NewUuid();
    claims.userId = login.account.id;
    claims.username = login.account.username;
    claims.vars = std::move(vars);
    claims.issuedAt = _clock.NowSeconds();
    HttpReply reply;
    reply.body = IssueSession(claims, login.outcome == AccountStore::Outcome::Created);
    return reply;
}

// Exchanges a refresh token for a new pair. The server key is needed here too, and the account is
// read again, so a user whose account is gone gets code 5 even though the token still verifies.
HttpReply HttpApi::RefreshSession(const HttpRequest& request) {
    boost::json::object body;
    std::string error;
    if (!ParseBodyObject(request.body, body, error)) return GatewayError(3, error);
    std::string token;
    std::map<std::string, std::string> vars;
    if (const auto* t = wire::Find(body, "token"); t && !wire::ReadString(*t, token))
        return GatewayError(3, "Malformed request body: token must be a string");
    if (const auto* v = wire::Find(body, "vars"); v && !wire::ReadStringMap(*v, vars))
        return GatewayError(3, "Malformed request body: vars must map strings to strings");
    if (std::string keyFailure = CheckServerKey(request); !keyFailure.empty())
        return GatewayError(16, keyFailure);
    if (token.empty()) return GatewayError(3, "Refresh token is required.");
    if (!VarsFit(vars)) return VarsTooLarge();
    // Verified with refreshEncryptionKey, matching the way IssueSession signs refresh tokens.
    // BearerClaims uses the other key field, so the two kinds are not interchangeable as long as
    // the keys differ.
    auto claims = session_token::Verify(token, _keys.refreshEncryptionKey, _clock.NowSeconds());
    if (!claims) return GatewayError(16, "Refresh token invalid or expired.");
    std::optional<AccountRecord> account;
    try {
        account = _accounts.FindById(claims->userId);
    } catch (const StorageError& e) {
        Log::Error("session refresh: {}", e.what());
        return GatewayError(13, "Error finding user account.");
    }
    if (!account) return GatewayError(5, "User account not found.");
    // Same token id and login time; the current username; new vars only when some are given.
    claims->username = account->username;
    // An empty vars object counts the same as none, so a client can replace its vars on refresh
    // but cannot clear them.
    if (!vars.empty()) claims->vars = std::move(vars);
    HttpReply reply;
    reply.body = IssueSession(*claims, false);
    return reply;
}

HttpReply HttpApi::GetUsers(const HttpRequest& request, const Target& target) {
    std::string failure;
    // The claims serve only as permission to ask; the lookup does not depend on who the caller is.
    if (!BearerClaims(request, failure)) return GatewayError(16, failure);
    boost::json::array users;
    std::vector<std::string> seen;
    auto add = [&](const AccountRecord& a) {
        // The same account can be named by id, by username or twice over, so duplicates are
        // dropped by account id and each user is listed once.
        if (std::find(seen.begin(), seen.end(), a.id) != seen.end()) return;
        seen.push_back(a.id);
        boost::json::object u;
        u["id"] = a.id;
        u["username"] = a.username;
        if (!a.displayName.empty()) u["display_name"] = a.displayName;
        if (!a.langTag.empty()) u["lang_tag"] = a.langTag;
        // Metadata is written as a JSON string holding the stored text, not as a nested object.
        // Like the other optional fields, it is left out when empty.
        if (!a.metadata.empty()) u["metadata"] = a.metadata;
        if (_sessions.IsOnline(a.id)) u["online"] = true;
        u["create_time"] = Rfc3339(a.createTime);
        u["update_time"] = Rfc3339(a.updateTime);
        users.push_back(std::move(u));
    };
    try {
        // All ids are checked before the first lookup, so one malformed id refuses the whole
        // request without reading the store. A well-formed id or a username that matches no
        // account is just left out of the result.
        for (auto [it, end] = target.query.equal_range("ids"); it != end; ++it) {
            if (!crypto::IsUuid(it->second))
                return GatewayError(3, "ID '" + it->second + "' is not a valid system ID.");
        }
        for (auto [it, end] = target.query.equal_range("ids"); it != end; ++it)
            if (auto a = _accounts.FindById(it->second)) add(*a);
        for (auto [it, end] = target.query.equal_range("usernames"); it != end; ++it)
            if (auto a = _accounts.FindByUsername(it->second)) add(*a);
    } catch (const StorageError& e) {
        Log::Error("user lookup: {}", e.what());
        return GatewayError(13, "Error retrieving users.");
    }
    boost::json::object body;
    // When nobody is found the reply is {} with status 200, not an empty array and not an error.
    if (!users.empty()) body["users"] = std::move(users);
    return Json(body);
}

// Accepts one of three credentials, in this order: http_key in the query, a Basic header holding
// the same key, then a session token. The first one present decides, so a wrong http_key fails
// even beside a valid token. Key callers leave the user fields of the context unset; only a
// session token fills them.
HttpReply HttpApi::CallRpc(const HttpRequest& request, const Target& target, const std::string& id) {
    RpcContext context;
    const std::string& header = request.Header("authorization");
    if (target.Has("http_key")) {
        if (!crypto::ConstantTimeEqual(target.First("http_key"), _keys.httpKey))
            return RpcError(16, "HTTP key invalid");
    } else if (header.rfind("Basic ", 0) == 0) {
        auto decoded = crypto::Base64Decode(header.substr(6));
        // A failed decode is treated like a missing colon. The test below then returns before it
        // reaches decoded->substr, which would be invalid without a value.
        size_t colon = decoded ? decoded->find(':') : std::string::npos;
        if (colon == std::string::npos ||
            !crypto::ConstantTimeEqual(decoded->substr(0, colon), _keys.httpKey))
            return RpcError(16, "HTTP key invalid");
    } else if (!header.empty()) {
        std::string failure;
        auto claims = BearerClaims(request, failure);
        if (!claims) return RpcError(16, "Auth token invalid");
        context.userId = claims->userId;
        context.username = claims->username;
        context.vars = claims->vars;
        context.expiresAt = claims->expiresAt;
    } else {
        return RpcError(16, "Auth token or HTTP key required");
    }
    // The id is looked at only after the credentials pass, so a caller without them cannot find
    // out which functions exist.
    if (id.empty()) return RpcError(3, "RPC ID must be set");
    if (!_rpcs.Has(id)) return RpcError(5, "RPC function not found");

    bool unwrap = target.Has("unwrap");
    std::string payload;
    // A GET leaves the payload empty and hands the query to the function, without the key. For a
    // POST the context's query stays empty.
    if (request.method == "GET") {
        for (const auto& [name, value] : target.query)
            if (name != "http_key") context.query.emplace(name, value);
    } else if (unwrap) {
        payload = request.body;
    } else if (request.body.find_first_not_of(" \t\r\n") != std::string::npos) {
        // The payload travels as one JSON string literal.
        boost::system::error_code ec;
        // The body "{\"a\":1}", quotes included, gives the payload {"a":1}. Sending the object
        // {"a":1} directly is refused with code 3, unless unwrap is set, where the body is passed
        // on as it is.
        boost::json::value v = boost::json::parse(request.body, ec);
        if (!ec && v.is_null()) {
            // null decodes to the empty string, as Go's decoder does.
        } else if (ec || !v.is_string()) {
            std::string what = ec ? "json: cannot unmarshal input into Go value of type string"
                                  : std::string("json: cannot unmarshal ") +
                                        (v.is_object()  ? "object"
                                         : v.is_array() ? "array"
                                         : v.is_bool()  ? "bool"
                                                        : "number") +
                                        " into Go value of type string";
            return RpcError(3, what);
        } else {
            payload = std::string(v.as_string());
        }
    }
    auto result = _rpcs.Call(id, context, payload);
    if (!result->ok)
        return RpcError(result->code < 1 || result->code > 16 ? 13 : result->code, result->message);
    HttpReply reply;
    if (unwrap) {
        const std::string& type = request.Header("content-type");
        reply.contentType = type.empty() ? "text/plain" : type;
        reply.body = result->payload;
        return reply;
    }
    boost::json::object body;
    body["payload"] = result->payload;
    return Json(body);
}
