#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

// Why a call to the game server did not give its answer. The server's own errors carry the
// HTTP status and the gRPC (REST) or realtime (socket) code; a failure below HTTP has status 0.
struct NakamaError {
    enum class Kind {
        Transport,  // could not connect, connection lost, truncated answer
        Timeout,    // no answer in time
        Server,     // the server answered with an error
        Protocol,   // the server's answer could not be read
        Settings,   // the client's settings forbid or cannot make the call
        Closed,     // the realtime socket is not connected or closed while waiting
    };
    Kind kind = Kind::Transport;
    int status = 0;
    int code = 0;
    std::string message;
    // Some of the request was written, so the server may have acted on it even though no answer
    // came. False when the connection was never made or the request never left the client.
    bool sent = false;

    // Worth trying again: the network, a timeout, or a server that is temporarily unwell.
    // A 4xx is the caller's fault and never retried.
    bool IsTransient() const {
        if (kind == Kind::Transport || kind == Kind::Timeout) return true;
        return kind == Kind::Server && (status == 500 || status == 502 || status == 503 || status == 504);
    }
};

// Either the answer of a server call or why there is none.
template <class T>
class NakamaResult {
public:
    NakamaResult(T value) : _value(std::move(value)) {}
    NakamaResult(NakamaError error) : _value(std::move(error)) {}

    bool Ok() const { return _value.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& Value() {
        if (!Ok()) throw std::logic_error("a failed call has no value: " + Error().message);
        return std::get<0>(_value);
    }
    const T& Value() const { return const_cast<NakamaResult*>(this)->Value(); }
    T& operator*() { return Value(); }
    const T& operator*() const { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    const NakamaError& Error() const { return std::get<1>(_value); }

private:
    std::variant<T, NakamaError> _value;
};

// A call that answers nothing but can still fail.
struct NakamaOk {};
using NakamaStatus = NakamaResult<NakamaOk>;
