/*
 * Writes and checks HS256 JSON web tokens. Signing joins the encoded header and payload with a dot
 * and appends an HMAC of exactly that text. Verifying splits the token at its dots, recomputes the
 * HMAC over the received text, and only then parses the JSON, checks the algorithm and expiry, and
 * reads the claims.
 */
#include "server/nakama/SessionToken.hpp"

#include <boost/json.hpp>

#include "server/nakama/Crypto.hpp"

namespace session_token {
namespace {
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// A fraction, a number in quotes or a value above INT64_MAX counts as absent, so Verify refuses a
// token with such an expiry.
std::optional<int64_t> IntegerClaim(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    if (it->value().is_int64()) return it->value().as_int64();
    if (it->value().is_uint64() && it->value().as_uint64() <= uint64_t(INT64_MAX))
        return static_cast<int64_t>(it->value().as_uint64());
    return std::nullopt;
}

std::string StringClaim(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end() || !it->value().is_string()) return {};
    return std::string(it->value().as_string());
}
}  // namespace

std::string Sign(const TokenClaims& claims, std::string_view key) {
    // Written in the order Nakama uses; readers must not depend on it.
    boost::json::object payload;
    payload["tid"] = claims.tokenId;
    payload["uid"] = claims.userId;
    payload["usn"] = claims.username;
    if (!claims.vars.empty()) {
        boost::json::object vars;
        for (const auto& [k, v] : claims.vars) vars[k] = v;
        payload["vrs"] = std::move(vars);
    }
    payload["exp"] = claims.expiresAt;
    payload["iat"] = claims.issuedAt;
    std::string signingInput =
        crypto::Base64UrlEncode(kHeader) + "." + crypto::Base64UrlEncode(boost::json::serialize(payload));
    return signingInput + "." + crypto::Base64UrlEncode(crypto::HmacSha256(key, signingInput));
}

std::optional<TokenClaims> Verify(std::string_view token, std::string_view key, int64_t nowSeconds) {
    size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = token.find('.', first + 1);
    // Exactly two dots are allowed. For "aa.bb.cc" first is 2 and second is 5: the signed text is
    // "aa.bb", the payload starts at 3 with length 5 - 2 - 1 = 2, and the signature is "cc".
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return std::nullopt;
    std::string_view signingInput = token.substr(0, second);
    auto signature = crypto::Base64Decode(token.substr(second + 1));
    // Compared in constant time, so that timing does not tell how many leading bytes matched.
    if (!signature || !crypto::ConstantTimeEqual(*signature, crypto::HmacSha256(key, signingInput)))
        return std::nullopt;

    auto headerText = crypto::Base64Decode(token.substr(0, first));
    auto payloadText = crypto::Base64Decode(token.substr(first + 1, second - first - 1));
    if (!headerText || !payloadText) return std::nullopt;
    boost::system::error_code ec;
    boost::json::value header = boost::json::parse(*headerText, ec);
    if (ec || !header.is_object()) return std::nullopt;
    // Only HS256: a token naming another algorithm (or "none") is refused even if it verified.
    const auto& alg = header.as_object();
    auto algIt = alg.find("alg");
    if (algIt == alg.end() || !algIt->value().is_string() || algIt->value().as_string() != "HS256")
        return std::nullopt;

    boost::json::value payload = boost::json::parse(*payloadText, ec);
    if (ec || !payload.is_object()) return std::nullopt;
    const auto& o = payload.as_object();
    auto exp = IntegerClaim(o, "exp");
    // The expiry second itself is already too late: with exp 100, a token passes at 99 and fails
    // at 100.
    if (!exp || nowSeconds >= *exp) return std::nullopt;
    TokenClaims claims;
    claims.expiresAt = *exp;
    claims.issuedAt = IntegerClaim(o, "iat").value_or(0);
    claims.tokenId = StringClaim(o, "tid");
    claims.userId = StringClaim(o, "uid");
    claims.username = StringClaim(o, "usn");
    // The user id is the one text claim a token must have; the token id and username may be empty.
    if (claims.userId.empty()) return std::nullopt;
    if (auto vrs = o.find("vrs"); vrs != o.end() && vrs->value().is_object()) {
        // Entries that are not strings are dropped without refusing the token.
        for (const auto& [k, v] : vrs->value().as_object())
            if (v.is_string()) claims.vars[std::string(k)] = std::string(v.as_string());
    }
    return claims;
}
}  // namespace session_token
