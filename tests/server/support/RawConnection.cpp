/*
 * Opens an IPv4 TCP socket, connects it to loopback on request and moves raw bytes through it.
 * Send and ReadUntilClosed each fix a ten-second deadline at the start, then alternate between
 * polling for the time left and a transfer that does not block. Once a read meets the end of the
 * stream or a lasting error, _closed stays set and reading stops.
 */
#include "tests/server/support/RawConnection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {
constexpr auto kWait = std::chrono::seconds(10);

int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never negative, because poll takes a negative timeout as waiting forever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
}  // namespace

RawConnection::RawConnection() : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

RawConnection::~RawConnection() {
    if (_fd >= 0) ::close(_fd);
}

bool RawConnection::Connect(uint16_t port) {
    if (_fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool RawConnection::Send(std::string_view bytes) {
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!bytes.empty()) {
        pollfd p{_fd, POLLOUT, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. MSG_DONTWAIT keeps a large send from blocking past the
        // deadline when only part of it fits.
        ssize_t sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            // These errors pass, so poll again; the deadline is not renewed.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// True also when nothing was there to read yet; false means the connection has ended.
bool RawConnection::ReadSome(std::string& into) {
    if (_closed) return false;
    char chunk[4096];
    ssize_t got = ::recv(_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
        into.append(chunk, static_cast<size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    _closed = true;  // end of stream, or reset by the server
    return false;
}

std::string RawConnection::ReadUntilClosed() {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!_closed) {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(deadline)) <= 0) break;
        ReadSome(received);
    }
    return received;
}

int RawConnection::Status(const std::string& response) {
    // "HTTP/1.1 431 Request Header Fields Too Large"
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12 || response[8] != ' ') return 0;
    // Builds the code from the characters at 9 to 11: for the line above, 4, then 43, then 431.
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (response[i] < '0' || response[i] > '9') return 0;
        status = status * 10 + (response[i] - '0');
    }
    return status;
}
