#include "engine/nakama/Session.hpp"

#include <boost/json.hpp>
#include <ctime>

#include "engine/core/Base64.hpp"

namespace json = boost::json;

namespace {
struct Claims {
    std::string userId;
    std::string username;
    std::string tokenId;
    std::map<std::string, std::string> vars;
    std::optional<int64_t> issuedAt;
    int64_t expireTime = 0;
};

std::optional<int64_t> ReadSeconds(const json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64() && v->as_uint64() <= uint64_t(INT64_MAX)) return int64_t(v->as_uint64());
    if (v->is_double() && v->as_double() >= 0 && v->as_double() < 9.2e18) return int64_t(v->as_double());
    return std::nullopt;
}

// Reads the payload of a compact JWS; requires a user id and an expiry, takes the rest as given.
std::optional<Claims> ReadClaims(const std::string& token) {
    size_t first = token.find('.');
    if (first == std::string::npos) return std::nullopt;
    size_t second = token.find('.', first + 1);
    if (second == std::string::npos) return std::nullopt;
    auto payload = Base64::Decode(std::string_view(token).substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    json::error_code ec;
    json::value root = json::parse(*payload, ec);
    if (ec || !root.is_object()) return std::nullopt;
    const json::object& o = root.as_object();

    Claims claims;
    const json::value* uid = o.if_contains("uid");
    if (!uid || !uid->is_string() || uid->as_string().empty()) return std::nullopt;
    claims.userId = uid->as_string();
    auto exp = ReadSeconds(o.if_contains("exp"));
    if (!exp) return std::nullopt;
    claims.expireTime = *exp;
    if (const json::value* usn = o.if_contains("usn"); usn && usn->is_string()) claims.username = usn->as_string();
    if (const json::value* tid = o.if_contains("tid"); tid && tid->is_string()) claims.tokenId = tid->as_string();
    claims.issuedAt = ReadSeconds(o.if_contains("iat"));
    if (const json::value* vrs = o.if_contains("vrs"); vrs && vrs->is_object()) {
        for (const auto& [key, value] : vrs->as_object()) {
            if (value.is_string()) claims.vars[std::string(key)] = value.as_string();
        }
    }
    return claims;
}
}  // namespace

std::optional<Session> Session::Restore(const std::string& authToken, const std::string& refreshToken, bool created) {
    Session session;
    session._created = created;
    if (!session.Update(authToken, refreshToken)) return std::nullopt;
    return session;
}

bool Session::Update(const std::string& authToken, const std::string& refreshToken) {
    auto claims = ReadClaims(authToken);
    if (!claims) return false;
    _authToken = authToken;
    _userId = std::move(claims->userId);
    _username = std::move(claims->username);
    _tokenId = std::move(claims->tokenId);
    _vars = std::move(claims->vars);
    _issuedAt = claims->issuedAt;
    _expireTime = claims->expireTime;
    if (!refreshToken.empty()) {
        _refreshToken = refreshToken;
        auto refresh = ReadClaims(refreshToken);
        _refreshExpireTime = refresh ? refresh->expireTime : 0;
    }
    return true;
}

namespace {
std::function<int64_t()>& ClockOverride() {
    static std::function<int64_t()> clock;
    return clock;
}
}  // namespace

int64_t Session::Now() {
    if (ClockOverride()) return ClockOverride()();
    return static_cast<int64_t>(std::time(nullptr));
}

void Session::SetClock(std::function<int64_t()> clock) { ClockOverride() = std::move(clock); }
