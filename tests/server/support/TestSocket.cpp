// The realtime half of the test client; TestClient.cpp has the HTTP half.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "tests/server/support/TestClient.hpp"
#include "tests/server/support/TestWait.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// State shared by the calls of one socket. Messages that were read but passed over wait in kept,
// oldest first, and Receive hands them out before it reads the socket again. The stream is built
// on io, so io has to be declared first.
struct TestSocket::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
    std::deque<std::string> kept;
    bool closed = false;
    int pings = 0;
    int cid = 1000;
};

TestSocket::TestSocket() : _impl(std::make_unique<Impl>()) {}
TestSocket::~TestSocket() {
    // Closes the TCP socket directly, without the WebSocket closing handshake, so destruction does
    // not wait for the server.
    if (_impl->closed) return;
    beast::error_code ignored;
    beast::get_lowest_layer(_impl->ws).socket().close(ignored);
}

std::unique_ptr<TestSocket> TestSocket::Open(uint16_t port, const std::string& target, const Headers& headers,
                                             HttpResult* refusal) {
    // The constructor is private, which puts it out of reach of make_unique.
    std::unique_ptr<TestSocket> socket(new TestSocket());
    Impl& s = *socket->_impl;
    beast::error_code ec;
    beast::get_lowest_layer(s.ws).socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                   ec);
    // When the TCP connection itself fails, *refusal stays untouched.
    if (ec) return nullptr;
    // Runs on the upgrade request during the handshake, so it has to be set before that; the
    // headers are captured by copy.
    s.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    }));
    // Control frames are handled while a read is under way, so the count grows only during reads.
    // Beast answers the pings itself. The reference to s stays valid because the Impl lives on the
    // heap and does not move with its owner.
    s.ws.control_callback([&s](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++s.pings;
    });
    bool done = false;
    websocket::response_type response;
    s.ws.async_handshake(response, "127.0.0.1", target, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    if (!AwaitTestIo(s.io, done) || ec) {
        if (refusal) {
            refusal->status = static_cast<int>(response.result_int());
            refusal->body = response.body();
        }
        return nullptr;
    }
    return socket;
}

// Does nothing on a closed socket and drops a write error; a broken connection shows in a later
// Receive.
void TestSocket::SendFrame(const std::string& payload, bool text) {
    if (_impl->closed) return;
    _impl->ws.text(text);
    bool done = false;
    _impl->ws.async_write(asio::buffer(payload), [&](beast::error_code, size_t) { done = true; });
    AwaitTestIo(_impl->io, done);
}

void TestSocket::Send(const std::string& text) { SendFrame(text, true); }

void TestSocket::SendBinary(const std::string& bytes) { SendFrame(bytes, false); }

std::optional<std::string> TestSocket::Receive() {
    // Kept messages are handed out even after the socket has closed.
    if (!_impl->kept.empty()) {
        std::string text = std::move(_impl->kept.front());
        _impl->kept.pop_front();
        return text;
    }
    if (_impl->closed) return std::nullopt;
    bool done = false;
    beast::error_code failure;
    _impl->ws.async_read(_impl->buffer, [&](beast::error_code ec, size_t) {
        failure = ec;
        done = true;
    });
    if (!AwaitTestIo(_impl->io, done)) {
        // Nothing came in time: give up on this socket rather than leave a read pending.
        beast::error_code ignored;
        beast::get_lowest_layer(_impl->ws).socket().close(ignored);
        _impl->closed = true;
        // Closing the socket cancels the pending read, and this second wait lets its handler run
        // while done and failure, which it refers to, still exist.
        AwaitTestIo(_impl->io, done);
        return std::nullopt;
    }
    if (failure) {
        _impl->closed = true;
        return std::nullopt;
    }
    std::string text = beast::buffers_to_string(_impl->buffer.data());
    // The next read appends to the buffer, so without this it would return both messages joined.
    _impl->buffer.clear();
    return text;
}

std::optional<std::string> TestSocket::ReceiveWith(const std::string& member) {
    std::deque<std::string> skipped;
    std::optional<std::string> found;
    while (auto text = Receive()) {
        if (JsonHas(*text, {member.c_str()})) {
            found = std::move(text);
            break;
        }
        skipped.push_back(std::move(*text));
    }
    // Walking backwards keeps the order: with A and B skipped, B goes to the front first and then
    // A, so the next Receive returns A. This also happens when nothing matched, so no message is
    // lost.
    for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) _impl->kept.push_front(std::move(*it));
    return found;
}

bool TestSocket::Sync() {
    // Only pings that arrive during the first round trip call for a second one.
    int pingsBefore = _impl->pings;
    if (!RoundTrip()) return false;
    // Pongs to pings read during the round trip went out after our ping; one more round trip
    // makes sure the server has read them too.
    return _impl->pings == pingsBefore || RoundTrip();
}

bool TestSocket::RoundTrip() {
    // A fresh cid for each trip, 1001 being the first, so that a late pong from an earlier trip
    // cannot be taken for this one.
    std::string cid = std::to_string(++_impl->cid);
    Send(R"({"cid":")" + cid + R"(","ping":{}})");
    std::deque<std::string> skipped;
    bool found = false;
    while (auto text = Receive()) {
        // Other messages, pongs with a different cid included, are set aside and put back below in
        // their order.
        if (JsonHas(*text, {"pong"}) && JsonField(*text, {"cid"}) == cid) {
            found = true;
            break;
        }
        skipped.push_back(std::move(*text));
    }
    for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) _impl->kept.push_front(std::move(*it));
    return found;
}

bool TestSocket::Closed() const { return _impl->closed; }
// The code comes from the server's close frame and is 0 as long as none has been read.
int TestSocket::CloseCode() const { return _impl->ws.reason().code; }
std::string TestSocket::CloseReason() const { return std::string(_impl->ws.reason().reason.c_str()); }
int TestSocket::PingsReceived() const { return _impl->pings; }
