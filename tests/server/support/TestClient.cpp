#include "tests/server/support/TestClient.hpp"

#include <zlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "server/nakama/Crypto.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kWait = std::chrono::seconds(10);

// Runs the client's context until done or the wait runs out (a broken server, not a delay).
bool Await(asio::io_context& io, const bool& done) {
    io.restart();
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (io.run_one_until(deadline) == 0 && io.stopped()) io.restart();
    }
    return done;
}

HttpResult ToResult(const http::response<http::string_body>& res) {
    HttpResult r;
    r.status = static_cast<int>(res.result_int());
    r.body = res.body();
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(field.value());
    }
    return r;
}
}  // namespace

std::string HttpResult::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

struct TestHttp::Impl {
    Impl(uint16_t port, bool tls) : port(port), tls(tls), ssl(asio::ssl::context::tls_client) {
        ssl.set_verify_mode(asio::ssl::verify_none);
    }
    asio::io_context io;
    uint16_t port;
    bool tls;
    asio::ssl::context ssl;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;

    template <class Stream>
    std::optional<HttpResult> Exchange(Stream& stream, http::request<http::string_body>& req) {
        bool done = false;
        beast::error_code failure;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        http::async_write(stream, req, [&](beast::error_code ec, size_t) {
            if (ec) {
                failure = ec;
                done = true;
                return;
            }
            http::async_read(stream, buffer, parser, [&](beast::error_code ec2, size_t) {
                failure = ec2;
                done = true;
            });
        });
        if (!Await(io, done) || failure) return std::nullopt;
        return ToResult(parser.get());
    }

    bool Connect() {
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        buffer.clear();
        if (!tls) {
            plain = std::make_unique<beast::tcp_stream>(io);
            beast::error_code ec;
            plain->socket().connect(endpoint, ec);
            return !ec;
        }
        secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(io, ssl);
        beast::error_code ec;
        beast::get_lowest_layer(*secure).socket().connect(endpoint, ec);
        if (ec) return false;
        bool done = false;
        secure->async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        return Await(io, done) && !ec;
    }

    std::optional<HttpResult> Once(http::request<http::string_body>& req) {
        if (!tls ? !plain : !secure) {
            if (!Connect()) return std::nullopt;
        }
        auto result = tls ? Exchange(*secure, req) : Exchange(*plain, req);
        if (!result) {
            plain.reset();
            secure.reset();
        } else if (result->Header("connection") == "close") {
            plain.reset();
            secure.reset();
        }
        return result;
    }
};

TestHttp::TestHttp(uint16_t port, bool tls) : _impl(std::make_unique<Impl>(port, tls)) {}
TestHttp::~TestHttp() = default;

HttpResult TestHttp::Send(const std::string& method, const std::string& target, const std::string& body,
                          const Headers& headers) {
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    if (!body.empty() || method == "POST") req.prepare_payload();
    // A kept-alive connection the server has since closed fails once; the retry opens a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto result = _impl->Once(req)) return *result;
    }
    return HttpResult{};
}

std::string TestHttp::BasicAuth(const std::string& key) { return "Basic " + crypto::Base64Encode(key + ":"); }

HttpResult TestHttp::AuthenticateDevice(const std::string& deviceId, const std::string& query,
                                        const std::string& serverKey) {
    boost::json::object body{{"id", deviceId}};
    std::string target = "/v2/account/authenticate/device" + (query.empty() ? "" : "?" + query);
    return Send("POST", target, boost::json::serialize(body),
                {{"Authorization", BasicAuth(serverKey)}, {"Content-Type", "application/json"}});
}

HttpResult TestHttp::Refresh(const std::string& refreshToken, const std::string& serverKey) {
    boost::json::object body{{"token", refreshToken}};
    return Send("POST", "/v2/account/session/refresh", boost::json::serialize(body),
                {{"Authorization", BasicAuth(serverKey)}, {"Content-Type", "application/json"}});
}

HttpResult TestHttp::Rpc(const std::string& token, const std::string& id, const std::string& payload) {
    return Send("POST", "/v2/rpc/" + id, boost::json::serialize(boost::json::value(payload)),
                {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}});
}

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
    if (_impl->closed) return;
    beast::error_code ignored;
    beast::get_lowest_layer(_impl->ws).socket().close(ignored);
}

std::unique_ptr<TestSocket> TestSocket::Open(uint16_t port, const std::string& target, const Headers& headers,
                                             HttpResult* refusal) {
    std::unique_ptr<TestSocket> socket(new TestSocket());
    Impl& s = *socket->_impl;
    beast::error_code ec;
    beast::get_lowest_layer(s.ws).socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return nullptr;
    s.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    }));
    s.ws.control_callback([&s](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++s.pings;
    });
    bool done = false;
    websocket::response_type response;
    s.ws.async_handshake(response, "127.0.0.1", target, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    if (!Await(s.io, done) || ec) {
        if (refusal) {
            refusal->status = static_cast<int>(response.result_int());
            refusal->body = response.body();
        }
        return nullptr;
    }
    return socket;
}

void TestSocket::Send(const std::string& text) {
    if (_impl->closed) return;
    _impl->ws.text(true);
    bool done = false;
    _impl->ws.async_write(asio::buffer(text), [&](beast::error_code, size_t) { done = true; });
    Await(_impl->io, done);
}

void TestSocket::SendBinary(const std::string& bytes) {
    if (_impl->closed) return;
    _impl->ws.binary(true);
    bool done = false;
    _impl->ws.async_write(asio::buffer(bytes), [&](beast::error_code, size_t) { done = true; });
    Await(_impl->io, done);
}

std::optional<std::string> TestSocket::Receive() {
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
    if (!Await(_impl->io, done)) {
        // Nothing came in time: give up on this socket rather than leave a read pending.
        beast::error_code ignored;
        beast::get_lowest_layer(_impl->ws).socket().close(ignored);
        _impl->closed = true;
        Await(_impl->io, done);
        return std::nullopt;
    }
    if (failure) {
        _impl->closed = true;
        return std::nullopt;
    }
    std::string text = beast::buffers_to_string(_impl->buffer.data());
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
    for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) _impl->kept.push_front(std::move(*it));
    return found;
}

bool TestSocket::Sync() {
    int pingsBefore = _impl->pings;
    if (!RoundTrip()) return false;
    // Pongs to pings read during the round trip went out after our ping; one more round trip
    // makes sure the server has read them too.
    return _impl->pings == pingsBefore || RoundTrip();
}

bool TestSocket::RoundTrip() {
    std::string cid = std::to_string(++_impl->cid);
    Send(R"({"cid":")" + cid + R"(","ping":{}})");
    std::deque<std::string> skipped;
    bool found = false;
    while (auto text = Receive()) {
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
int TestSocket::CloseCode() const { return _impl->ws.reason().code; }
std::string TestSocket::CloseReason() const { return std::string(_impl->ws.reason().reason.c_str()); }
int TestSocket::PingsReceived() const { return _impl->pings; }

namespace {
const boost::json::value* Walk(const boost::json::value& root, std::initializer_list<const char*> path) {
    const boost::json::value* v = &root;
    for (const char* key : path) {
        if (!v->is_object()) return nullptr;
        auto it = v->as_object().find(key);
        if (it == v->as_object().end()) return nullptr;
        v = &it->value();
    }
    return v;
}
}  // namespace

std::string JsonField(const std::string& text, std::initializer_list<const char*> path) {
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(text, ec);
    if (ec) return {};
    const auto* v = Walk(root, path);
    if (!v) return {};
    if (v->is_string()) return std::string(v->as_string());
    if (v->is_int64()) return std::to_string(v->as_int64());
    if (v->is_uint64()) return std::to_string(v->as_uint64());
    if (v->is_bool()) return v->as_bool() ? "true" : "false";
    return boost::json::serialize(*v);
}

bool JsonHas(const std::string& text, std::initializer_list<const char*> path) {
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(text, ec);
    return !ec && Walk(root, path) != nullptr;
}

std::string RpcPayload(const std::string& body) { return JsonField(body, {"payload"}); }

std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("not a gzip stream");
    return out;
}
