#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// HTTP body codings: "gzip" and, as Nakama reads it, "deflate" meaning a raw DEFLATE stream
// (base/Zlib.hpp codes the streams).
enum class BodyCoding { Identity, Gzip, Deflate };

namespace compression {
// The coding a Content-Encoding header names; nothing for one we do not read.
std::optional<BodyCoding> FromContentEncoding(std::string_view header);
// The first comma-separated token of Accept-Encoding that is exactly gzip or deflate.
BodyCoding FromAcceptEncoding(std::string_view header);
const char* Name(BodyCoding coding);

std::string Compress(std::string_view data, BodyCoding coding);
enum class DecodeError { None, Corrupt, TooLarge };
// Decodes at most maxOutput bytes; a larger result is TooLarge rather than a memory bomb.
DecodeError Decompress(std::string_view data, BodyCoding coding, size_t maxOutput, std::string& out);
}  // namespace compression
