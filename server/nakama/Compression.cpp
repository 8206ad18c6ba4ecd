#include "server/nakama/Compression.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace compression {
namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}
// zlib's window bits: 16 + 15 writes a gzip wrapper, -15 a raw stream.
int WindowBits(BodyCoding coding) { return coding == BodyCoding::Gzip ? 16 + MAX_WBITS : -MAX_WBITS; }
}  // namespace

std::optional<BodyCoding> FromContentEncoding(std::string_view header) {
    std::string value(Trim(header));
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value.empty() || value == "identity") return BodyCoding::Identity;
    if (value == "gzip") return BodyCoding::Gzip;
    if (value == "deflate") return BodyCoding::Deflate;
    return std::nullopt;
}

BodyCoding FromAcceptEncoding(std::string_view header) {
    while (!header.empty()) {
        size_t comma = header.find(',');
        std::string_view token = Trim(header.substr(0, comma));
        if (token == "gzip") return BodyCoding::Gzip;
        if (token == "deflate") return BodyCoding::Deflate;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return BodyCoding::Identity;
}

const char* Name(BodyCoding coding) {
    switch (coding) {
        case BodyCoding::Gzip: return "gzip";
        case BodyCoding::Deflate: return "deflate";
        case BodyCoding::Identity: break;
    }
    return "identity";
}

std::string Compress(std::string_view data, BodyCoding coding) {
    if (coding == BodyCoding::Identity) return std::string(data);
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits(coding), 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

DecodeError Decompress(std::string_view data, BodyCoding coding, size_t maxOutput, std::string& out) {
    out.clear();
    if (coding == BodyCoding::Identity) {
        if (data.size() > maxOutput) return DecodeError::TooLarge;
        out.assign(data);
        return DecodeError::None;
    }
    z_stream z{};
    if (inflateInit2(&z, WindowBits(coding)) != Z_OK) return DecodeError::Corrupt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char buffer[16384];
    DecodeError result = DecodeError::None;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t produced = sizeof buffer - z.avail_out;
        if (out.size() + produced > maxOutput) {
            result = DecodeError::TooLarge;
            break;
        }
        out.append(buffer, produced);
        if (rc == Z_STREAM_END) {
            // Bytes after the stream mean the body was not one gzip member as labelled.
            if (z.avail_in != 0) result = DecodeError::Corrupt;
            break;
        }
        if (rc != Z_OK || (z.avail_in == 0 && produced == 0)) {
            result = DecodeError::Corrupt;
            break;
        }
    }
    inflateEnd(&z);
    if (result != DecodeError::None) out.clear();
    return result;
}
}  // namespace compression
