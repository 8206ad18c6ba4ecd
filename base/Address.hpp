#pragma once
#include <optional>
#include <string>
#include <string_view>

// Host names and server URLs as both the game and its bundled server read them. The one rule
// for "this machine" lives here: the client speaks plain http and ws only to it, and the
// server listens anywhere else only with keys of its own.
class Address {
public:
    struct Url {
        std::string scheme;  // "http" or "https"
        std::string host;    // bare: an IPv6 address without its brackets
        int port = 0;
    };

    // "localhost" (in any case) and loopback addresses: 127.0.0.0/8, ::1 and IPv4-mapped
    // 127/8, an IPv6 address with or without brackets. Names that merely start with
    // "localhost" and the wildcard addresses (0.0.0.0, ::) are not this machine.
    static bool IsLoopback(std::string_view host);
    // scheme://host[:port][/] with http or https; an IPv6 host goes in brackets
    // ("http://[::1]:7350"). Without a port the scheme's own (80, 443) is used.
    static std::optional<Url> ParseUrl(std::string_view url);
    // host:port as a Host header or a URL writes it, with an IPv6 address in brackets.
    static std::string HostPort(std::string_view host, int port);
    // The host without IPv6 brackets, as the resolver and the TLS checks take it.
    static std::string Bare(std::string_view host);
    // Text percent-encoded for a URL's path segment or query value: everything but letters,
    // digits and "-_.~".
    static std::string Encode(std::string_view text);
};
