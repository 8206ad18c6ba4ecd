#pragma once
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// Asynchronous work as a lazily started coroutine. Everything runs on the main thread: a task
// is resumed by I/O completions polled in the frame, by the engine clock's timers, or by the
// task it awaits. Once started a task owns itself and finishes even when nobody holds it any
// more (fire and forget); a Task object is only a handle to its result.
namespace task_detail {
struct StateBase {
    bool started = false;
    bool done = false;
    bool observed = false;
    bool handleAlive = true;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
    std::string name;
};
// Logs a failure that nobody will read.
void ReportUnobserved(const StateBase& state);

template <class T>
struct State : StateBase {
    std::optional<T> value;
};
template <>
struct State<void> : StateBase {};
}  // namespace task_detail

template <class T = void>
class Task;

namespace task_detail {
template <class T>
struct PromiseBase {
    std::shared_ptr<State<T>> state = std::make_shared<State<T>>();

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            std::shared_ptr<State<T>> s = h.promise().state;
            s->done = true;
            std::coroutine_handle<> next = s->continuation;
            s->continuation = {};
            if (!next && s->error && !s->handleAlive) ReportUnobserved(*s);
            h.destroy();
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->error = std::current_exception(); }

    ~PromiseBase() {
        // A task frame torn down before it finished (the application shutting down while it
        // waits) takes the task frame that awaited it along, which would otherwise never resume.
        if (state && !state->done && state->continuation) {
            auto c = state->continuation;
            state->continuation = {};
            c.destroy();
        }
    }
};
}  // namespace task_detail

template <class T>
class Task {
public:
    struct promise_type : task_detail::PromiseBase<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        template <class V>
        void return_value(V&& v) {
            this->state->value.emplace(std::forward<V>(v));
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& o) noexcept : _handle(std::exchange(o._handle, {})), _state(std::move(o._state)) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Release();
            _handle = std::exchange(o._handle, {});
            _state = std::move(o._state);
        }
        return *this;
    }
    ~Task() { Release(); }

    bool Valid() const { return _state != nullptr; }
    bool IsStarted() const { return _state && _state->started; }
    bool IsDone() const { return _state && _state->done; }
    bool IsFaulted() const { return _state && _state->done && _state->error; }

    // Runs the task until its first wait.
    void Start() {
        if (!_state || _state->started) return;
        _state->started = true;
        std::exchange(_handle, {}).resume();
    }
    // Starts the task and lets it finish on its own; a failure is logged.
    void Forget() {
        Start();
        Release();
    }
    // The result of a finished task; rethrows its failure.
    T Result() {
        if (!_state) throw std::logic_error("an empty task has no result");
        _state->observed = true;
        if (_state->error) std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*_state->value);
    }

    // Awaited from another task: the awaiter resumes when this one finishes.
    auto operator co_await() && { return Awaiter{this}; }
    auto operator co_await() & { return Awaiter{this}; }

    // For awaiting from resumable sequences, which poll instead of being resumed.
    const std::shared_ptr<task_detail::State<T>>& StateForPolling() const { return _state; }

private:
    explicit Task(Handle h) : _handle(h), _state(h.promise().state) {}

    struct Awaiter {
        Task* task;
        bool await_ready() const noexcept { return task->_state->done; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) {
            task->_state->continuation = awaiting;
            if (!task->_state->started) {
                task->_state->started = true;
                return std::exchange(task->_handle, {});
            }
            return std::noop_coroutine();
        }
        T await_resume() { return task->Result(); }
    };

    void Release() {
        if (_handle) {
            _handle.destroy();  // never started
            _handle = {};
        } else if (_state) {
            _state->handleAlive = false;
            if (_state->done && _state->error && !_state->observed) task_detail::ReportUnobserved(*_state);
        }
        _state.reset();
    }

    Handle _handle;
    std::shared_ptr<task_detail::State<T>> _state;
};

template <>
struct Task<void>::promise_type : task_detail::PromiseBase<void> {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    void return_void() {}
};

// Owns a suspended task frame until it is resumed. An I/O handler holds one, so a handler
// that is dropped without running (the I/O context shutting down) frees the frame, and with
// it the frames that awaited it, instead of leaking them.
class ResumeHandle {
public:
    ResumeHandle() = default;
    explicit ResumeHandle(std::coroutine_handle<> h) : _handle(h) {}
    ResumeHandle(ResumeHandle&& o) noexcept : _handle(std::exchange(o._handle, {})) {}
    ResumeHandle& operator=(ResumeHandle&& o) noexcept {
        if (this != &o) {
            Drop();
            _handle = std::exchange(o._handle, {});
        }
        return *this;
    }
    ~ResumeHandle() { Drop(); }
    explicit operator bool() const { return static_cast<bool>(_handle); }
    void Resume() {
        if (_handle) std::exchange(_handle, {}).resume();
    }

private:
    void Drop() {
        if (_handle) std::exchange(_handle, {}).destroy();
    }
    std::coroutine_handle<> _handle;
};

// Resumes after the given real milliseconds on the engine clock.
Task<void> Delay(int milliseconds);

// A task that is already finished, for code paths that have nothing to wait for.
template <class T>
Task<T> FromResult(T value) {
    co_return value;
}
