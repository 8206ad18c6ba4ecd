/*
 * Turns a pair of server tokens into a session and judges how long the auth token still holds.
 * Restore and FromStorage both go through Update, which reads the claims with ReadClaims, replaces
 * the stored ones and measures the offset between the server's clock and the local one.
 * SecondsLeft then combines that offset with Now and the expiry. The clock override is shared by
 * the whole process, so setting it affects every session.
 */
#include "engine/nakama/Session.hpp"

#include <boost/json.hpp>
#include <cstdint>

#include "base/Base64.hpp"
#include "base/Clock.hpp"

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

// Fractions are cut off, so 1700000000.9 gives 1700000000. The double bound lies just under
// INT64_MAX, because casting a larger value would be undefined. A negative integer passes, a
// negative double does not.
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
    // For "aa.bb.cc" the dots are at 2 and 5, so this decodes the two characters from index 3.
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
    if (const json::value* usn = o.if_contains("usn"); usn && usn->is_string())
        claims.username = usn->as_string();
    if (const json::value* tid = o.if_contains("tid"); tid && tid->is_string())
        claims.tokenId = tid->as_string();
    claims.issuedAt = ReadSeconds(o.if_contains("iat"));
    if (const json::value* vrs = o.if_contains("vrs"); vrs && vrs->is_object()) {
        for (const auto& [key, value] : vrs->as_object()) {
            if (value.is_string()) claims.vars[std::string(key)] = value.as_string();
        }
    }
    return claims;
}
}  // namespace

std::optional<Session> Session::Restore(const std::string& authToken, const std::string& refreshToken,
                                        bool created) {
    Session session;
    session._created = created;
    if (!session.Update(authToken, refreshToken)) return std::nullopt;
    return session;
}

std::optional<Session> Session::FromStorage(const std::string& authToken, const std::string& refreshToken) {
    std::optional<Session> session = Restore(authToken, refreshToken);
    if (session) {
        // Restore measured the offset as if the token had just arrived, which does not hold for a
        // stored one. Clearing the flag also makes the next Update measure it afresh, even under
        // the same token id.
        session->_clockOffset = 0;
        session->_clockKnown = false;
    }
    return session;
}

int64_t Session::SecondsLeft() const {
    int64_t serverNow = 0;
    int64_t left = 0;
    // Overflow saturates by direction: a server time past the range counts as expired, one below
    // it as far from expiring.
    if (__builtin_add_overflow(Now(), _clockOffset, &serverNow)) return _clockOffset > 0 ? 0 : INT64_MAX;
    if (__builtin_sub_overflow(_expireTime, serverNow, &left))
        return _expireTime > serverNow ? INT64_MAX : INT64_MIN;
    return left;
}

bool Session::Update(const std::string& authToken, const std::string& refreshToken) {
    auto claims = ReadClaims(authToken);
    if (!claims) return false;
    // A refresh keeps the login's token id and issue time; a new login has its own.
    const bool sameLogin = _clockKnown && !claims->tokenId.empty() && claims->tokenId == _tokenId;
    // sameLogin had to be worked out first, since _tokenId is replaced below.
    _authToken = authToken;
    _userId = std::move(claims->userId);
    _username = std::move(claims->username);
    _tokenId = std::move(claims->tokenId);
    _vars = std::move(claims->vars);
    _issuedAt = claims->issuedAt;
    _expireTime = claims->expireTime;
    // The issue time of a token just received is the server's clock now. Without one (older
    // servers) only the local clock can judge the expiry.
    constexpr int64_t Century = 100LL * 366 * 86400;
    // With issue time 1000, local time 400 and expiry 4600 the offset is 600, leaving 4600 - (400
    // + 600) = 3600 seconds. A refresh at local time 3000 still carries 1000, so measuring again
    // would give -2000 and stretch the token's life.
    if (!sameLogin) {
        int64_t offset = 0;
        _clockKnown = _issuedAt && !__builtin_sub_overflow(*_issuedAt, Now(), &offset) && offset < Century &&
                      offset > -Century;
        _clockOffset = _clockKnown ? offset : 0;
    }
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
    return SystemClock::UtcSeconds();
}

void Session::SetClock(std::function<int64_t()> clock) { ClockOverride() = std::move(clock); }
