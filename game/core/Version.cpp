/*
 * Turns dotted three-part text into three 32-bit numbers and back, and compares or packs them.
 * Parsing splits the text at its dots, then a helper trims, signs and range-checks each piece.
 * Comparisons use the stored numbers alone, so "01.2.3" equals "1.2.3".
 */
#include "game/core/Version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <tuple>

namespace {
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool ParsePiece(std::string_view piece, int32_t& out) {
    while (!piece.empty() && IsWhiteSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && IsWhiteSpace(piece.back())) piece.remove_suffix(1);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return false;
    // Read the magnitude wide so that "-2147483648" fits.
    int64_t magnitude = 0;
    // from_chars takes neither leading white space nor a plus sign, hence the steps above. It
    // would take a minus, but the digit check has already refused a second sign, so "--5" fails.
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (ec != std::errc() || end != piece.data() + piece.size()) return false;
    int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}
}  // namespace

bool Version::Parse(std::string_view text) {
    Major = Minor = Patch = 0;
    if (text.empty()) return false;
    std::string_view pieces[3];
    size_t count = 0, start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        if (count == 3) return false;
        pieces[count++] =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 3) return false;
    return ParsePiece(pieces[0], Major) && ParsePiece(pieces[1], Minor) && ParsePiece(pieces[2], Patch);
}

bool Version::Less(const Version* other) const {
    if (!other) return false;
    return std::tie(Major, Minor, Patch) < std::tie(other->Major, other->Minor, other->Patch);
}

bool Version::Equal(const Version* other) const {
    if (!other) return false;
    return Major == other->Major && Minor == other->Minor && Patch == other->Patch;
}

// 1.2.3 gives 1002003. The order agrees with Less while Minor and Patch stay within 0 to 999;
// beyond that values can coincide, as 0.1.0 and 0.0.1000 both give 1000.
int64_t Version::ConvertToLong() const {
    return int64_t(Major) * 1000000 + int64_t(Minor) * 1000 + int64_t(Patch);
}

std::string Version::ToString() const { return fmt::format("{}.{}.{}", Major, Minor, Patch); }
