/*
 * Sends HTTP/1.1 requests to a server on loopback, plain or over TLS, and returns the status, body
 * and headers. Send builds the request and hands it to Impl::Once, which connects if no stream is
 * open and lets Exchange write the request and read the response. The asynchronous steps make
 * progress while AwaitTestIo drives the io_context, and they signal their end through a done flag.
 * The Nakama calls are thin wrappers that choose path, authorization and JSON body for Send.
 */
#include "tests/server/support/TestClient.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>

#include "server/nakama/Crypto.hpp"
#include "tests/server/support/TestWait.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
HttpResult ToResult(const http::response<http::string_body>& res) {
    HttpResult r;
    r.status = static_cast<int>(res.result_int());
    r.body = res.body();
    for (const auto& field : res) {
        std::string name(field.name_string());
        // Lookups compare names exactly, so "Content-Type" is stored as "content-type". The cast
        // matters because tolower is undefined for negative char values.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // When a header is repeated, the last value wins.
        r.headers[name] = std::string(field.value());
    }
    return r;
}
}  // namespace

// An absent header and one with an empty value look the same to the caller.
std::string HttpResult::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// Holds the connection between requests; tls decides whether plain or secure is used. The
// io_context and the TLS context are declared before the streams, so that they are destroyed after
// them.
struct TestHttp::Impl {
    Impl(uint16_t port, bool tls) : port(port), tls(tls), ssl(asio::ssl::context::tls_client) {
        // The certificate is not checked, so a self-signed one will do for a loopback server.
        ssl.set_verify_mode(asio::ssl::verify_none);
    }
    asio::io_context io;
    uint16_t port;
    bool tls;
    asio::ssl::context ssl;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;

    // One request and its response on an open stream; nothing on a timeout or when the write or
    // the read fails.
    template <class Stream>
    std::optional<HttpResult> Exchange(Stream& stream, http::request<http::string_body>& req) {
        bool done = false;
        beast::error_code failure;
        http::response_parser<http::string_body> parser;
        // Raises the parser's default limit to 64 MiB, so that large replies are not cut off as
        // errors.
        parser.body_limit(64 * 1024 * 1024);
        http::async_write(stream, req, [&](beast::error_code ec, size_t) {
            if (ec) {
                failure = ec;
                done = true;
                return;
            }
            // The read starts only once the write has succeeded, so done is set either by a failed
            // write or by the end of the read.
            http::async_read(stream, buffer, parser, [&](beast::error_code ec2, size_t) {
                failure = ec2;
                done = true;
            });
        });
        if (!AwaitTestIo(io, done) || failure) return std::nullopt;
        return ToResult(parser.get());
    }

    bool Connect() {
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        // Bytes left over from an earlier connection would otherwise be parsed as the start of the
        // next response.
        buffer.clear();
        if (!tls) {
            plain = std::make_unique<beast::tcp_stream>(io);
            beast::error_code ec;
            plain->socket().connect(endpoint, ec);
            return !ec;
        }
        secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(io, ssl);
        beast::error_code ec;
        // The TCP connect is synchronous; only the TLS handshake after it goes through
        // AwaitTestIo.
        beast::get_lowest_layer(*secure).socket().connect(endpoint, ec);
        if (ec) return false;
        bool done = false;
        secure->async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        return AwaitTestIo(io, done) && !ec;
    }

    std::optional<HttpResult> Once(http::request<http::string_body>& req) {
        // Looks only at the stream this mode uses: a plain client connects when plain is null, a
        // TLS client when secure is null.
        if (!tls ? !plain : !secure) {
            if (!Connect()) return std::nullopt;
        }
        auto result = tls ? Exchange(*secure, req) : Exchange(*plain, req);
        if (!result) {
            // A stream that failed half way cannot carry another exchange, so dropping it makes
            // the next call connect afresh.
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
    // Sets Content-Length. A POST needs it even with an empty body, where it becomes 0.
    if (!body.empty() || method == "POST") req.prepare_payload();
    // A kept-alive connection the server has since closed fails once; the retry opens a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto result = _impl->Once(req)) return *result;
    }
    // Status 0 tells the caller that no response came at all.
    return HttpResult{};
}

// The key is the user name and the password is empty, hence the colon: "abc" becomes "abc:" and
// then "YWJjOg==".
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
    // Serializing the payload as a JSON string quotes and escapes it: {"a":1} goes out as
    // "{\"a\":1}".
    return Send("POST", "/v2/rpc/" + id, boost::json::serialize(boost::json::value(payload)),
                {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}});
}
