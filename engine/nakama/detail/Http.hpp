#pragma once
// Shared by the HTTP client and the realtime socket: connecting to the server with or without
// TLS on the engine's I/O context. Included only by engine/nakama's .cpp files.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Task.hpp"
#include "engine/nakama/NakamaResult.hpp"
#include "engine/nakama/NakamaSettings.hpp"

namespace nakama_detail {
// An error of the given kind; status and code are the server's where it answered.
inline NakamaError Make(NakamaError::Kind kind, std::string message, int status = 0, int code = 0) {
    NakamaError e;
    e.kind = kind;
    e.status = status;
    e.code = code;
    e.message = std::move(message);
    return e;
}
// The TLS settings every connection to a non-loopback host uses: peer verification against
// the system's trust store or the configured authorities. Null when the file cannot be read.
std::unique_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& caFile, std::string& error);

// Why the settings forbid a connection, or empty.
std::string CheckTransport(bool tls, const std::string& host);

// Resolves and connects; for plain connections only loopback addresses are tried.
Task<boost::system::error_code> Connect(boost::beast::tcp_stream& stream, std::string host, int port,
                                        bool tls);

// Sets the name the TLS handshake presents (SNI) and checks the certificate against.
bool PrepareTls(void* nativeSsl, const std::string& host);

// Closes a connection when its time is up, measured on the engine clock; it does nothing once
// the operation it watches is over.
class Deadline {
public:
    explicit Deadline(std::function<void()> onExpired) : _state(std::make_shared<State>()) {
        _state->onExpired = std::move(onExpired);
    }
    ~Deadline() { Finish(); }
    void Start(int milliseconds);
    void Finish() {
        _state->finished = true;
        _state->onExpired = nullptr;
    }
    bool Expired() const { return _state->expired; }

private:
    struct State {
        bool finished = false;
        bool expired = false;
        std::function<void()> onExpired;
    };
    static Task<void> Watch(std::shared_ptr<State> state, int milliseconds);
    std::shared_ptr<State> _state;
};

NakamaError TransportError(const boost::system::error_code& error, std::string what);
std::string UrlEncode(const std::string& text);
}  // namespace nakama_detail
