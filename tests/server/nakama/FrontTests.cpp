#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>
#include <cerrno>
#include <chrono>
#include <vector>

#include "NakamaFixture.hpp"
#include "tests/server/support/RawConnection.hpp"

using namespace std::string_literals;

namespace {
class ListeningFront : public NakamaFixture {};

// Leaves this process without a free file descriptor until destroyed: the soft limit drops to
// just above the given descriptor and every free number below it is taken. Both are given back
// on the way out, whatever the test did in between.
class DescriptorsExhausted {
public:
    explicit DescriptorsExhausted(int highestKept) {
        getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit lowered = _saved;
        lowered.rlim_cur = static_cast<rlim_t>(highestKept + 1);
        _lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (int fd; _lowered && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) _taken.push_back(fd);
        _exhausted = _lowered && (errno == EMFILE);
    }
    ~DescriptorsExhausted() { Release(); }
    bool Exhausted() const { return _exhausted; }
    void Release() {
        for (int fd : _taken) close(fd);
        _taken.clear();
        if (_lowered) setrlimit(RLIMIT_NOFILE, &_saved);
        _lowered = false;
    }

private:
    rlimit _saved{};
    std::vector<int> _taken;
    bool _lowered = false;
    bool _exhausted = false;
};

std::string Request(const std::string& head, const std::string& body = "") {
    return head + "\r\n\r\n" + body;
}
}  // namespace

TEST_F(ListeningFront, MalformedRequestsAreAnsweredThenClosed) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    std::string bigHeader(100 * 1024, 'a');
    std::string manyHeaders;
    for (int i = 0; i < 400; ++i)
        manyHeaders += "\r\nX-Filler-" + std::to_string(i) + ": " + std::string(40, 'b');
    for (const Case& c : {
             Case{"well formed, for contrast",
                  Request("GET /healthcheck HTTP/1.1\r\nHost: x\r\nConnection: close"), 200},
             Case{"two different Content-Lengths",
                  Request("POST /v2/rpc/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4",
                          "\"x\"1"),
                  400},
             Case{"a Content-Length list that disagrees",
                  Request("POST /v2/rpc/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3, 4", "\"x\"1"), 400},
             Case{"Content-Length then Transfer-Encoding",
                  Request("POST /v2/rpc/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: "
                          "chunked",
                          "3\r\n\"x\"\r\n0\r\n\r\n"),
                  400},
             Case{"Transfer-Encoding then Content-Length",
                  Request("POST /v2/rpc/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                          "chunked\r\nContent-Length: 3",
                          "3\r\n\"x\"\r\n0\r\n\r\n"),
                  400},
             Case{"bare line feeds throughout", "GET /healthcheck HTTP/1.1\nHost: x\n\n", 400},
             Case{"one bare line feed", Request("GET /healthcheck HTTP/1.1\r\nHost: x\nX-Other: y"), 400},
             Case{"NUL in a header value", Request("GET /healthcheck HTTP/1.1\r\nHost: x\r\nX-Name: a\0b"s),
                  400},
             Case{"NUL in a header name", Request("GET /healthcheck HTTP/1.1\r\nHost: x\r\nX-Na\0me: ab"s),
                  400},
             Case{"not HTTP at all", Request("HELLO THERE"), 400},
             Case{"a bad chunk size",
                  Request("POST /v2/rpc/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked", "zz\r\n"),
                  400},
             Case{"a 100 KB header", Request("GET /healthcheck HTTP/1.1\r\nHost: x\r\nX-Pad: " + bigHeader),
                  431},
             Case{"too many headers", Request("GET /healthcheck HTTP/1.1\r\nHost: x" + manyHeaders), 431},
         }) {
        RawConnection raw;
        ASSERT_TRUE(raw.Connect(port)) << c.what;
        raw.Send(c.bytes);  // the server may stop reading early: what it says counts
        std::string response = raw.ReadUntilClosed();
        EXPECT_EQ(RawConnection::Status(response), c.status) << c.what << ": " << response.substr(0, 200);
        EXPECT_TRUE(raw.Closed()) << c.what << ": the server closes after answering";
    }
    TestHttp http(port);
    EXPECT_EQ(http.Send("GET", "/healthcheck").status, 200) << "the server still serves";
}

TEST_F(ListeningFront, RequestsPipelinedBehindAMalformedOneAreNotServed) {
    RawConnection raw;
    ASSERT_TRUE(raw.Connect(port));
    raw.Send(
        Request("POST /v2/rpc/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2", "ab") +
        Request("GET /healthcheck HTTP/1.1\r\nHost: x"));
    std::string response = raw.ReadUntilClosed();
    EXPECT_EQ(RawConnection::Status(response), 400);
    EXPECT_EQ(response.find("HTTP/1.1 200"), std::string::npos) << response;
    EXPECT_TRUE(raw.Closed());
}

TEST_F(ListeningFront, AcceptingBacksOffWhileDescriptorsRunOutAndResumesAfter) {
    // The undefined-behaviour checker needs a pipe the first time it meets a class: every class
    // the server touches while short of descriptors is met here first.
    LoginDevice("device-0300-abcdef");
    server.Run([&] { server.Clock().After(0, [] {}); });
    server.Advance(1);
    EXPECT_FALSE(boost::system::error_code(EMFILE, boost::system::system_category()).message().empty());

    RawConnection waiting;  // its descriptor is taken now, its connection made once none are left
    ASSERT_GE(waiting.Descriptor(), 0);
    size_t failedBefore = 0;
    server.Run([&] { failedBefore = nakama->FailedAccepts(); });
    {
        DescriptorsExhausted exhausted(waiting.Descriptor());
        ASSERT_TRUE(exhausted.Exhausted());
        ASSERT_TRUE(waiting.Connect(port));
        // The server finds the connection but has no descriptor to take it with.
        size_t failed = failedBefore;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (failed == failedBefore && std::chrono::steady_clock::now() < deadline)
            server.Run([&] { failed = nakama->FailedAccepts(); });
        ASSERT_GT(failed, failedBefore);

        // Ten seconds of server time, in tenths: a few retries, not a busy loop.
        constexpr int kSteps = 100;
        for (int i = 0; i < kSteps; ++i) server.Advance(100);
        server.Run([&] { failed = nakama->FailedAccepts(); });
        EXPECT_LE(failed - failedBefore, static_cast<size_t>(kSteps / 2))
            << "accept attempts while descriptors ran out";
        exhausted.Release();
    }
    // With descriptors free again the waiting connection is taken at the next retry.
    ASSERT_TRUE(waiting.Send(Request("GET /healthcheck HTTP/1.1\r\nHost: x\r\nConnection: close")));
    server.AdvanceSeconds(2);
    EXPECT_EQ(RawConnection::Status(waiting.ReadUntilClosed()), 200);
    TestHttp http(port);
    EXPECT_EQ(http.Send("GET", "/healthcheck").status, 200);
}
