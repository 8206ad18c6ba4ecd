/*
 * Turns bytes into Base64 text and back. Both encoders share one routine and differ only in
 * alphabet and padding, while decoding maps either alphabet to the same six-bit values, so one
 * reader takes both forms.
 */
#include "base/Base64.hpp"

#include <array>
#include <cstdint>

namespace {
constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string EncodeWith(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // char may be signed, so each byte goes through uint8_t first; otherwise a byte of 0x80 or
        // more would sign-extend and overwrite its neighbours' bits.
        uint32_t n =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two characters and two give three, with zeros in the unused low
        // bits: "M" becomes "TQ", or "TQ==" when padded.
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        if (rest == 2) out += alphabet[n >> 6 & 63];
        if (pad) out.append(rest == 1 ? 2 : 1, '=');
    }
    return out;
}

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}
}  // namespace

std::string Base64::Encode(std::string_view bytes) { return EncodeWith(bytes, standardAlphabet, true); }

std::string Base64::EncodeUrl(std::string_view bytes) { return EncodeWith(bytes, urlAlphabet, false); }

std::optional<std::string> Base64::Decode(std::string_view text) {
    size_t end = text.size();
    // At most two padding characters, and only where they complete a group of four.
    size_t padding = 0;
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
    // A single character past the last full group carries six bits, too few for a byte.
    if (end % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(end / 4 * 3 + 2);
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        int v = Sextet(text[i]);
        if (v < 0) return std::nullopt;
        // Bits already written out stay in the buffer until they fall off its top; the mask below
        // keeps them out of the next byte.
        buffer = buffer << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(buffer >> bits & 0xFF);
        }
    }
    return out;
}
