#pragma once
// Awaiting Asio and Beast operations from the engine's tasks. Included only by the .cpp files
// of engine/nakama: it pulls in Asio.
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/core/Task.hpp"

namespace nakama_detail {
// Starts an operation with a completion handler and resumes the awaiting task when it runs.
// The handler owns the parked frame (ResumeHandle), so an I/O context that drops the handler
// unrun frees the frame instead of leaking it.
template <class Value, class Initiate>
struct OperationAwaiter {
    Initiate initiate;
    boost::system::error_code error;
    std::optional<Value> value;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        initiate([this, resume = ResumeHandle(h)](boost::system::error_code e, auto&&... rest) mutable {
            error = e;
            if constexpr (sizeof...(rest) == 1 && std::is_constructible_v<Value, decltype(rest)...>) {
                value.emplace(std::forward<decltype(rest)>(rest)...);
            }
            resume.Resume();
        });
    }
    // A value type that cannot be made empty (a socket) is only read after success.
    std::pair<boost::system::error_code, Value> await_resume() {
        if (!value) {
            if constexpr (std::is_default_constructible_v<Value>) value.emplace();
        }
        return {error, std::move(*value)};
    }
};

// co_await Await([&](auto handler) { stream.async_read(buffer, std::move(handler)); })
// gives the error code and, when the operation reports one, its value (bytes, results).
template <class Value = std::size_t, class Initiate>
OperationAwaiter<Value, Initiate> Await(Initiate initiate) {
    return OperationAwaiter<Value, Initiate>{std::move(initiate), {}, {}};
}

// A value that one side sets and another awaits: a reply to a socket request, the end of a
// queued write. Setting it after the waiter is gone, or twice, is harmless.
template <class T>
class Pending {
public:
    struct State {
        std::optional<T> value;
        ResumeHandle waiter;
    };
    Pending() : _state(std::make_shared<State>()) {}

    void Set(T value) const {
        if (_state->value) return;
        _state->value.emplace(std::move(value));
        _state->waiter.Resume();
    }
    bool IsSet() const { return _state->value.has_value(); }
    // Frees a parked waiter without resuming it, for teardown: the waiter's frame holds this
    // state, so only this breaks the cycle.
    void Abandon() const { _state->waiter = ResumeHandle(); }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { state->waiter = ResumeHandle(h); }
        T await_resume() { return std::move(*state->value); }
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    std::shared_ptr<State> _state;
};
}  // namespace nakama_detail
