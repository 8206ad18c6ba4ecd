#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few cryptographic and encoding pieces the server needs, on OpenSSL.
namespace crypto {
// Standard alphabet with '=' padding.
std::string Base64Encode(std::string_view bytes);
// URL-safe alphabet without padding (JWT segments).
std::string Base64UrlEncode(std::string_view bytes);
// Either alphabet, padding optional; nothing for any other text.
std::optional<std::string> Base64Decode(std::string_view text);

std::string HmacSha256(std::string_view key, std::string_view data);
// Compares secrets without leaking where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);
std::string RandomBytes(size_t count);
std::string HexEncode(std::string_view bytes);
// A random (version 4) UUID in lower case with hyphens.
std::string NewUuid();
// True for 8-4-4-4-12 hexadecimal text.
bool IsUuid(std::string_view text);
}  // namespace crypto
