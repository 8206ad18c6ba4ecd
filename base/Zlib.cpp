/*
 * Compresses and expands whole buffers in memory through zlib, with the format chosen by the
 * window bits alone. Compressing makes a single deflate call into a buffer sized for the worst
 * case and throws on failure. Expanding works chunk by chunk, checks the size limit before it
 * keeps each chunk, and reports failure through its result.
 */
#include "base/Zlib.hpp"

#include <zlib.h>

#include <stdexcept>

namespace {
// zlib's window bits: 15 plus 16 for the gzip wrapper, negative for a raw stream.
int WindowBits(ZlibFormat format) {
    switch (format) {
        case ZlibFormat::Gzip:
            return 16 + MAX_WBITS;
        case ZlibFormat::Deflate:
        case ZlibFormat::DeflateOrZlib:
            return -MAX_WBITS;
        case ZlibFormat::Zlib:
            break;
    }
    return MAX_WBITS;
}

std::optional<std::string> Fail(ZlibError* error, ZlibError why) {
    if (error) *error = why;
    return std::nullopt;
}
}  // namespace

std::string Zlib::Compress(std::string_view bytes, ZlibFormat format) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits(format), 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("zlib: cannot start the compressor");
    // deflateBound gives an upper limit for this stream's settings, so one Z_FINISH call can
    // complete; the resize below cuts the text to what was written.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib: the compressor did not finish");
    return out;
}

std::optional<std::string> Zlib::Decompress(std::string_view bytes, ZlibFormat format, size_t maxSize,
                                            ZlibError* error) {
    if (format == ZlibFormat::DeflateOrZlib) {
        // The raw attempt's own error is dropped: when both attempts fail, the caller gets the
        // reason from the zlib one.
        if (auto raw = Decompress(bytes, ZlibFormat::Deflate, maxSize)) return raw;
        return Decompress(bytes, ZlibFormat::Zlib, maxSize, error);
    }
    z_stream stream{};
    if (inflateInit2(&stream, WindowBits(format)) != Z_OK) return Fail(error, ZlibError::Corrupt);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[16384];
    std::optional<ZlibError> failure;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - stream.avail_out;
        // out never grows past maxSize, so this subtraction cannot wrap. With a maxSize of 20000,
        // a first full chunk of 16384 leaves room for 3616 more bytes.
        if (produced > maxSize - out.size()) {
            failure = ZlibError::TooLarge;
            break;
        }
        // Z_BUF_ERROR, zlib's answer when it can make no progress, lands here too, so input that
        // is cut short counts as corrupt.
        if (status != Z_OK && status != Z_STREAM_END) {
            failure = ZlibError::Corrupt;
            break;
        }
        out.append(chunk, produced);
        if (status == Z_STREAM_END) {
            // Bytes after the stream mean the body is not the one stream it was labelled.
            if (stream.avail_in != 0) failure = ZlibError::Corrupt;
            break;
        }
        // No progress with all the input read: the stream ends early.
        if (stream.avail_in == 0 && produced == 0) {
            failure = ZlibError::Corrupt;
            break;
        }
    }
    // Every way out of the loop passes here, so zlib's state is freed before the result is chosen.
    inflateEnd(&stream);
    if (failure) return Fail(error, *failure);
    return out;
}
