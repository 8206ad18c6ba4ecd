#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// HTTP body compression: gzip for what we send, gzip or the server's raw deflate for what we
// receive. Decoding is bounded so a small hostile body cannot expand without limit.
class Gzip {
public:
    static std::string Compress(std::string_view bytes);
    // None when the stream is corrupt, truncated or would pass maxSize.
    static std::optional<std::string> Decompress(std::string_view bytes, size_t maxSize);
    // Raw DEFLATE (no header), as Nakama labels "deflate"; a zlib stream is accepted too.
    static std::optional<std::string> Inflate(std::string_view bytes, size_t maxSize);
};
