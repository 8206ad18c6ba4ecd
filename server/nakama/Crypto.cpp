/*
 * Wraps OpenSSL, the base library's Base64 and its random source in functions that take and return
 * byte strings. A failing HMAC or random source throws, while undecodable Base64 gives an empty
 * optional. NewUuid is built from RandomBytes and HexEncode.
 */
#include "server/nakama/Crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include "base/Base64.hpp"
#include "base/Random.hpp"

namespace crypto {
// Base64 is the base library's: the same rules the client reads tokens with.
std::string Base64Encode(std::string_view bytes) { return Base64::Encode(bytes); }
std::string Base64UrlEncode(std::string_view bytes) { return Base64::EncodeUrl(bytes); }
std::optional<std::string> Base64Decode(std::string_view text) { return Base64::Decode(text); }

std::string HmacSha256(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    // The buffer fits the longest digest OpenSSL knows; length cuts it to the 32 raw bytes of
    // SHA-256.
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    // A difference in length returns early, so only the contents are compared in constant time.
    // Two empty views are equal without their pointers being read.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomBytes(size_t count) {
    std::optional<std::string> bytes = Random::SecureBytes(count);
    if (!bytes) throw std::runtime_error("no random bytes available");
    return std::move(*bytes);
}

std::string HexEncode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // The cast comes first because char may be signed. Byte 0xAF gives 10 and then 15, written
        // as "af".
        out += digits[(uint8_t(c) >> 4) & 15];
        out += digits[uint8_t(c) & 15];
    }
    return out;
}

std::string NewUuid() {
    std::string bytes = RandomBytes(16);
    // The high bits mark version and variant: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8
    // becomes 0xBF.
    bytes[6] = char((uint8_t(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((uint8_t(bytes[8]) & 0x3F) | 0x80);
    std::string hex = HexEncode(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

bool IsUuid(std::string_view text) {
    // Only the form is checked, so any version or variant passes.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}
}  // namespace crypto
