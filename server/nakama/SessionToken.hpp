#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The claims of a session or refresh token (an HS256 JWT).
struct TokenClaims {
    std::string tokenId;                      // tid: one per login, kept by refresh
    std::string userId;                       // uid
    std::string username;                     // usn
    std::map<std::string, std::string> vars;  // vrs, left out when empty
    int64_t expiresAt = 0;                    // exp, Unix seconds
    int64_t issuedAt = 0;                     // iat: the original login, kept by refresh
};

namespace session_token {
std::string Sign(const TokenClaims& claims, std::string_view key);
// The claims of a token signed with key that is still valid at nowSeconds; nothing for a
// malformed, forged, foreign-keyed or expired one (the caller cannot tell which, on purpose).
std::optional<TokenClaims> Verify(std::string_view token, std::string_view key, int64_t nowSeconds);
}  // namespace session_token
