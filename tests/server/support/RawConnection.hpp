#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A bare TCP connection to a server on loopback, for bytes no well-behaved HTTP client sends.
// The socket is made at construction and connected separately, so a test can hold one while
// the process has no descriptors left. Every wait is capped at a few real seconds.
class RawConnection {
public:
    RawConnection();
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    int Descriptor() const { return _fd; }
    bool Connect(uint16_t port);
    // False once the server stopped taking bytes (it answered and closed).
    bool Send(std::string_view bytes);
    // Everything the server sends until it closes the connection; Closed() tells whether it
    // did or the wait ran out first.
    std::string ReadUntilClosed();
    bool Closed() const { return _closed; }

    // The status code of an HTTP response's status line; 0 when there is none.
    static int Status(const std::string& response);

private:
    bool ReadSome(std::string& into);

    int _fd = -1;
    bool _closed = false;
};
