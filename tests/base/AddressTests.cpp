/*
 * Checks how Address recognises loopback hosts, takes a server URL apart and joins a host with a
 * port. The first two tests walk tables of inputs and expected answers and print the input when a
 * row fails. Together the tests fix one convention: a parsed IPv6 host carries no brackets, and
 * they come back when a port is joined to it.
 */
#include <gtest/gtest.h>

#include "base/Address.hpp"

TEST(AddressIsLoopback, OnlyThisMachineCounts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    for (const Case& c : {Case{"127.0.0.1", true},
                          Case{"127.5.6.7", true},
                          Case{"127.255.255.254", true},
                          Case{"localhost", true},
                          Case{"LocalHost", true},
                          Case{"::1", true},
                          Case{"[::1]", true},
                          Case{"0:0:0:0:0:0:0:1", true},
                          Case{"::ffff:127.0.0.1", true},
                          Case{"::1%lo", true},
                          Case{"0.0.0.0", false},
                          Case{"::", false},
                          Case{"[::]", false},
                          Case{"192.168.1.5", false},
                          Case{"10.0.0.1", false},
                          Case{"128.0.0.1", false},
                          Case{"::ffff:192.168.1.5", false},
                          Case{"2001:db8::1", false},
                          Case{"localhost.evil.com", false},
                          Case{"evil.localhost", false},
                          Case{"127.0.0.1.evil.com", false},
                          Case{"localhost.", false},
                          Case{"127.1", false},
                          Case{"0177.0.0.1", false},
                          Case{"127.0.0.1:7350", false},
                          Case{"[::1]:7350", false},
                          Case{"[127.0.0.1]", false},
                          Case{"[localhost]", false},
                          Case{"[::1", false},
                          Case{"::1]", false},
                          Case{" 127.0.0.1", false},
                          Case{"", false}}) {
        EXPECT_EQ(Address::IsLoopback(c.host), c.loopback) << c.host;
    }
}

// Without a port the scheme decides: 80 for http, 443 for https. The scheme comes back in lower
// case. IPv6 needs brackets because in "::1:7350" nothing tells the port's colon from the
// address's own. One trailing slash is accepted; a longer path, a user part, a space or a port
// outside 1 to 65535 is refused.
TEST(AddressParseUrl, ReadsSchemeHostAndPortWithIpv6InBrackets) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
    };
    for (const Case& c : {
             Case{"http://[::1]:7350", true, "http", "::1", 7350},
             Case{"http://[::1]:7350/", true, "http", "::1", 7350},
             Case{"http://[::1]", true, "http", "::1", 80},
             Case{"https://[2001:db8::1]:2083", true, "https", "2001:db8::1", 2083},
             Case{"http://127.0.0.1:7350", true, "http", "127.0.0.1", 7350},
             Case{"http://localhost", true, "http", "localhost", 80},
             Case{"HTTPS://racer.example.com", true, "https", "racer.example.com", 443},
             Case{"https://racer.example.com:65535", true, "https", "racer.example.com", 65535},
             Case{"http://::1:7350", false, "", "", 0},
             Case{"http://[::1]:", false, "", "", 0},
             Case{"http://[::1]x", false, "", "", 0},
             Case{"http://[::1", false, "", "", 0},
             Case{"http://[localhost]:7350", false, "", "", 0},
             Case{"http://[::1]:70000", false, "", "", 0},
             Case{"http://127.0.0.1:0", false, "", "", 0},
             Case{"http://127.0.0.1:73a0", false, "", "", 0},
             Case{"http://127.0.0.1:-1", false, "", "", 0},
             Case{"http://:7350", false, "", "", 0},
             Case{"http://", false, "", "", 0},
             Case{"ftp://127.0.0.1", false, "", "", 0},
             Case{"127.0.0.1:7350", false, "", "", 0},
             Case{"http://127.0.0.1:7350/v2", false, "", "", 0},
             Case{"http://evil.com@127.0.0.1", false, "", "", 0},
             Case{"http://127.0.0.1 :7350", false, "", "", 0},
         }) {
        auto url = Address::ParseUrl(c.url);
        ASSERT_EQ(url.has_value(), c.ok) << c.url;
        // Refused rows end here, as an empty optional has no fields to compare; their last three
        // columns are fillers.
        if (!url) continue;
        EXPECT_EQ(url->scheme, c.scheme) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
    }
}

// Brackets already present are not doubled, so both spellings of ::1 give the same text.
TEST(AddressHostPort, BracketsIpv6Addresses) {
    EXPECT_EQ(Address::HostPort("::1", 7350), "[::1]:7350");
    EXPECT_EQ(Address::HostPort("[::1]", 7350), "[::1]:7350");
    EXPECT_EQ(Address::HostPort("127.0.0.1", 2083), "127.0.0.1:2083");
    EXPECT_EQ(Address::HostPort("racer.example.com", 443), "racer.example.com:443");
    EXPECT_EQ(Address::Bare("[::1]"), "::1");
    EXPECT_EQ(Address::Bare("::1"), "::1");
}
