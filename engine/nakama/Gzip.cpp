/*
 * Runs zlib over bodies held whole in memory: compression in a single call, decompression in 16 KB
 * chunks under a size limit. The window bits choose the format: 15 + 16 is gzip, 15 is zlib and
 * -15 is raw deflate. Compress throws on failure, while the decoders return nullopt.
 */
#include "engine/nakama/Gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace {
std::optional<std::string> Run(std::string_view bytes, size_t maxSize, int windowBits) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[16384];
    int status = Z_OK;
    // A completely filled chunk may mean more output is pending inside zlib, so the loop goes
    // round again even when the input is used up.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.append(chunk, sizeof(chunk) - stream.avail_out);
        // Checked after each chunk, so out passes the limit by at most one chunk. The error also
        // replaces Z_STREAM_END, so a finished but oversized result is refused; exactly maxSize is
        // accepted.
        if (out.size() > maxSize) status = Z_MEM_ERROR;
        // No progress with input left means the stream ended early.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    // Bytes after the end of the first stream are ignored.
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}
}  // namespace

std::string Gzip::Compress(std::string_view bytes) {
    z_stream stream{};
    // 15 window bits plus 16 asks zlib for a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: cannot start the compressor");
    }
    // deflateBound is an upper limit for the compressed size, which lets one Z_FINISH call do all
    // the work; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("gzip: the compressor did not finish");
    return out;
}

std::optional<std::string> Gzip::Decompress(std::string_view bytes, size_t maxSize) { return Run(bytes, maxSize, 15 + 16); }

std::optional<std::string> Gzip::Inflate(std::string_view bytes, size_t maxSize) {
    // Each attempt starts at the first byte with its own state. A zlib body usually begins with
    // 0x78, which raw inflate takes for a stored block whose length check then almost surely
    // fails, leading to the second attempt.
    if (auto raw = Run(bytes, maxSize, -15)) return raw;
    return Run(bytes, maxSize, 15);
}
