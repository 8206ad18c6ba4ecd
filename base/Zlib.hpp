#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The DEFLATE stream formats zlib reads and writes for HTTP bodies.
enum class ZlibFormat {
    Gzip,     // a gzip member: header, DEFLATE, CRC trailer
    Deflate,  // raw DEFLATE with no header, which is what Nakama means by "deflate"
    Zlib,     // DEFLATE in the zlib wrapper, which is what HTTP's "deflate" was meant to be
    // Reading only: raw DEFLATE or else the zlib wrapper, as a client takes an answer labelled
    // "deflate" from either kind of server. Written as raw DEFLATE.
    DeflateOrZlib,
};

enum class ZlibError { Corrupt, TooLarge };

// Compression for bodies on the wire. Decoding is bounded, so a small hostile body cannot
// expand without limit.
class Zlib {
public:
    static std::string Compress(std::string_view bytes, ZlibFormat format);
    // One whole stream of the format and nothing after it, decoded to at most maxSize bytes;
    // none when it is corrupt, truncated, followed by other bytes or larger (*error says which).
    static std::optional<std::string> Decompress(std::string_view bytes, ZlibFormat format, size_t maxSize,
                                                 ZlibError* error = nullptr);
};
