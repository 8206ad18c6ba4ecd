/*
 * Parses server URLs, recognises loopback hosts and writes hosts out again for headers and URLs.
 * Addresses go through inet_pton, so no name is looked up here. ParseUrl takes the text apart from
 * left to right and gives none at the first part that does not fit; the host it returns has no
 * brackets, and HostPort puts them back. Nothing is kept between calls.
 */
#include "base/Address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {
// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts are needed since std::tolower is undefined for a negative char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// inet_pton is strict: dotted quads only (no "127.1", no octal), so what passes here is what
// the connection will really use.
std::optional<std::array<unsigned char, 4>> ParseV4(std::string_view text) {
    std::array<unsigned char, 4> bytes{};
    std::string copy(text);
    if (inet_pton(AF_INET, copy.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

// An IPv6 address, with an optional zone ("fe80::1%eth0").
std::optional<std::array<unsigned char, 16>> ParseV6(std::string_view text) {
    // inet_pton knows no zones, so the zone is cut off first and is not part of the result. An
    // empty one ("fe80::1%") is refused.
    if (auto zone = text.find('%'); zone != std::string_view::npos) {
        if (zone + 1 == text.size()) return std::nullopt;
        text = text.substr(0, zone);
    }
    std::array<unsigned char, 16> bytes{};
    std::string copy(text);
    if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

bool IsLoopbackV6(const std::array<unsigned char, 16>& b) {
    static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b.data(), loopback, 16) == 0) return true;
    // ::ffff:127.x.y.z reaches the IPv4 loopback.
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(b.data(), mapped, 12) == 0 && b[12] == 127;
}

bool IsBracketed(std::string_view host) {
    // The size test comes first since front() and back() need a non-empty text; it also keeps
    // size() - 2 in the callers from wrapping round.
    return host.size() >= 2 && host.front() == '[' && host.back() == ']';
}

// Characters that would make the host part of a URL mean something else (a user, a path).
bool HasForbiddenCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
    });
}

std::optional<int> ParsePort(std::string_view digits) {
    // Five digits at most keep value at 99999 or below, so it cannot overflow before the range
    // test. Leading zeros count: "00080" gives 80, "000080" none.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}
}  // namespace

bool Address::IsLoopback(std::string_view host) {
    if (EqualsIgnoringCase(host, "localhost")) return true;
    if (IsBracketed(host)) {
        auto v6 = ParseV6(host.substr(1, host.size() - 2));
        return v6 && IsLoopbackV6(*v6);
    }
    if (auto v4 = ParseV4(host)) return (*v4)[0] == 127;
    auto v6 = ParseV6(host);
    return v6 && IsLoopbackV6(*v6);
}

std::optional<Address::Url> Address::ParseUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    Url out;
    std::string_view scheme = url.substr(0, schemeEnd);
    if (EqualsIgnoringCase(scheme, "http")) {
        out.scheme = "http";
        out.port = 80;
    } else if (EqualsIgnoringCase(scheme, "https")) {
        out.scheme = "https";
        out.port = 443;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(schemeEnd + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty() || HasForbiddenCharacter(rest)) return std::nullopt;

    std::string_view host;
    std::string_view afterHost;
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        if (!ParseV6(host)) return std::nullopt;
        afterHost = rest.substr(close + 1);
    } else {
        const auto colon = rest.find(':');
        // An IPv6 address without brackets cannot be told from its port.
        if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, colon);
        // The colon stays in front, as it does after a closing bracket, so the port check below
        // serves both forms. "a:" leaves ":" and fails in ParsePort.
        afterHost = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
        if (host.find('[') != std::string_view::npos || host.find(']') != std::string_view::npos)
            return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    if (!afterHost.empty()) {
        if (afterHost.front() != ':') return std::nullopt;
        auto port = ParsePort(afterHost.substr(1));
        if (!port) return std::nullopt;
        out.port = *port;
    }
    out.host = std::string(host);
    return out;
}

std::string Address::HostPort(std::string_view host, int port) {
    // Any colon is taken for an IPv6 address, so host must not carry a port already.
    std::string text = host.find(':') != std::string_view::npos && !IsBracketed(host)
                           ? "[" + std::string(host) + "]"
                           : std::string(host);
    return text + ":" + std::to_string(port);
}

std::string Address::Bare(std::string_view host) {
    return std::string(IsBracketed(host) ? host.substr(1, host.size() - 2) : host);
}

std::string Address::Encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // As unsigned, a byte above 0x7F still gives c >> 4 within hex. UTF-8 is encoded byte by byte;
    // "/" (0x2F) becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
