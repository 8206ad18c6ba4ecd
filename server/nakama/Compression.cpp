/*
 * Turns HTTP coding headers into a BodyCoding and runs bodies through the zlib wrapper with it.
 * Content-Encoding chooses how a body is decoded and Accept-Encoding how an answer is packed,
 * while Identity bypasses zlib both ways. Nothing is kept between calls.
 */
#include "server/nakama/Compression.hpp"

#include <algorithm>
#include <cctype>

#include "base/Zlib.hpp"

namespace compression {
namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}
// Nakama's "deflate" is a raw stream, without the zlib wrapper.
ZlibFormat Format(BodyCoding coding) {
    return coding == BodyCoding::Gzip ? ZlibFormat::Gzip : ZlibFormat::Deflate;
}
}  // namespace

std::optional<BodyCoding> FromContentEncoding(std::string_view header) {
    // Trimming and lowercasing make " GZip " read as gzip. Only a single coding is understood:
    // "gzip, deflate" matches no name and gives nullopt.
    std::string value(Trim(header));
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (value.empty() || value == "identity") return BodyCoding::Identity;
    if (value == "gzip") return BodyCoding::Gzip;
    if (value == "deflate") return BodyCoding::Deflate;
    return std::nullopt;
}

BodyCoding FromAcceptEncoding(std::string_view header) {
    while (!header.empty()) {
        size_t comma = header.find(',');
        // Without a comma, substr takes npos as its length and yields the rest. The client's order
        // decides: "br, deflate, gzip" gives Deflate. Quality values are not parsed, so "gzip;q=1"
        // matches nothing.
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
        case BodyCoding::Gzip:
            return "gzip";
        case BodyCoding::Deflate:
            return "deflate";
        case BodyCoding::Identity:
            break;
    }
    return "identity";
}

std::string Compress(std::string_view data, BodyCoding coding) {
    if (coding == BodyCoding::Identity) return std::string(data);
    return Zlib::Compress(data, Format(coding));
}

DecodeError Decompress(std::string_view data, BodyCoding coding, size_t maxOutput, std::string& out) {
    out.clear();
    if (coding == BodyCoding::Identity) {
        // The limit holds for plain bodies too; exactly maxOutput bytes still pass.
        if (data.size() > maxOutput) return DecodeError::TooLarge;
        out.assign(data);
        return DecodeError::None;
    }
    ZlibError error{};
    std::optional<std::string> decoded = Zlib::Decompress(data, Format(coding), maxOutput, &error);
    // Any failure other than the size limit counts as Corrupt, and out stays empty as cleared
    // above.
    if (!decoded) return error == ZlibError::TooLarge ? DecodeError::TooLarge : DecodeError::Corrupt;
    out = std::move(*decoded);
    return DecodeError::None;
}
}  // namespace compression
