#pragma once
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/Ref.hpp"

// Asynchronous work as a lazily started coroutine. Everything runs on the main thread: a task
// is resumed by I/O completions polled in the frame, by the engine clock's timers, or by the
// task it awaits. Once started a task owns itself and finishes even when nobody holds it any
// more (fire and forget); a Task object is only a handle to its result.
//
// A task belongs to the thing it is a member of, when that thing has a lifetime cell (every
// Object, so every behaviour; a LifetimeToken's owner such as the realtime socket); a task whose
// first parameter is such a thing belongs to it the same way. Each time a wait of the task is
// over, the owner is looked at first: once it is gone, the task is cancelled at that wait. The
// rest of its body never runs (its locals are destroyed), it reads as done and cancelled, and
// whatever awaits it is cancelled in turn: a task at its wait, a sequence where it stands. A task
// frame torn down unfinished for any other reason (the application shutting down while it waits)
// ends the same way.
namespace task_detail {
struct StateBase {
    bool started = false;
    bool done = false;
    bool cancelled = false;
    bool observed = false;
    bool handleAlive = true;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
    // The owner of the task that awaits this one, looked at before it is resumed.
    std::shared_ptr<Lifetime> continuationOwner;
    // The owner of this task; null for a task that belongs to nothing.
    std::shared_ptr<Lifetime> owner;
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

template <class O>
concept HasLifetime = requires(const O& owner) {
    { owner.GetLifetime() } -> std::convertible_to<std::shared_ptr<Lifetime>>;
};

inline bool Gone(const std::shared_ptr<Lifetime>& owner) { return owner && !owner->object; }

// A small coroutine that stands between a wait and the task that waits. Resumed when the wait
// is over, it resumes the task while the task's owner is there and destroys it (cancels it)
// otherwise; one made to cancel destroys the task as soon as the task has suspended. Destroyed
// without being resumed (an I/O handler dropped at shutdown), it destroys the task likewise.
struct Gate {
    struct promise_type {
        std::coroutine_handle<> task;
        std::shared_ptr<Lifetime> owner;
        bool cancel = false;

        Gate get_return_object() noexcept {
            return Gate{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Pass {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> gate) noexcept {
                promise_type& p = gate.promise();
                std::coroutine_handle<> task = std::exchange(p.task, {});
                const bool resume = !p.cancel && !Gone(p.owner);
                gate.destroy();
                if (resume) return task;
                task.destroy();
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Pass final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
        ~promise_type() {
            if (task) task.destroy();
        }
    };
    std::coroutine_handle<promise_type> handle;
};
inline Gate MakeGate() { co_return; }
inline std::coroutine_handle<> GateFor(std::coroutine_handle<> task, std::shared_ptr<Lifetime> owner,
                                       bool cancel) {
    std::coroutine_handle<Gate::promise_type> gate = MakeGate().handle;
    gate.promise().task = task;
    gate.promise().owner = std::move(owner);
    gate.promise().cancel = cancel;
    return gate;
}

// Any other awaitable inside a task that has an owner: the waited-for operation resumes a gate,
// which resumes the task only while its owner is there. A task without an owner is resumed
// directly.
template <class Inner>
struct OwnedAwaiter {
    Inner inner;
    std::shared_ptr<Lifetime> owner;

    bool await_ready() { return inner.await_ready(); }
    auto await_suspend(std::coroutine_handle<> task) {
        std::coroutine_handle<> target = owner ? GateFor(task, owner, false) : task;
        using Suspend = decltype(inner.await_suspend(target));
        if constexpr (std::is_same_v<Suspend, bool>) {
            const bool suspended = inner.await_suspend(target);
            // Not suspended after all: the gate is not needed, and the task goes on as it is.
            if (!suspended && target != task) {
                std::coroutine_handle<Gate::promise_type>::from_address(target.address()).promise().task = {};
                target.destroy();
            }
            return suspended;
        } else {
            return inner.await_suspend(target);
        }
    }
    decltype(auto) await_resume() { return inner.await_resume(); }
};
}  // namespace task_detail

// Awaited inside a task right after code that may have destroyed its owner (a call that resumes
// other tasks at once): goes on while the owner is there, and cancels the task otherwise.
struct CancelIfOwnerGone {};

// Asking a cancelled task for its result.
class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("the task was cancelled: its owner is gone") {}
};

template <class T = void>
class Task;

namespace task_detail {
template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

template <class T>
struct PromiseBase {
    std::shared_ptr<State<T>> state = std::make_shared<State<T>>();

    PromiseBase() = default;
    template <class Owner, class... Args>
    requires HasLifetime<Owner>
    explicit PromiseBase(Owner& owner, Args&...) { state->owner = owner.GetLifetime(); }

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            std::shared_ptr<State<T>> s = h.promise().state;
            s->done = true;
            std::coroutine_handle<> next = std::exchange(s->continuation, {});
            std::shared_ptr<Lifetime> nextOwner = std::move(s->continuationOwner);
            if (!next && s->error && !s->handleAlive) ReportUnobserved(*s);
            h.destroy();
            if (next && Gone(nextOwner)) {
                // The awaiting task's owner is gone: it is cancelled at this wait.
                next.destroy();
                return std::noop_coroutine();
            }
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->error = std::current_exception(); }

    // Tasks pass their own awaiter through; everything else is awaited through the owner check.
    template <class A>
    decltype(auto) await_transform(A&& awaitable) {
        if constexpr (IsTask<std::remove_cvref_t<A>>::value) {
            return std::forward<A>(awaitable);
        } else if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
            using Inner = decltype(std::forward<A>(awaitable).operator co_await());
            return OwnedAwaiter<Inner>{std::forward<A>(awaitable).operator co_await(), state->owner};
        } else if constexpr (std::is_lvalue_reference_v<A>) {
            return OwnedAwaiter<A>{awaitable, state->owner};
        } else {
            return OwnedAwaiter<std::remove_cvref_t<A>>{std::move(awaitable), state->owner};
        }
    }
    struct OwnerCheck {
        std::shared_ptr<Lifetime> owner;
        bool await_ready() const noexcept { return !Gone(owner); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> task) {
            return GateFor(task, nullptr, true);
        }
        void await_resume() const noexcept {}
    };
    OwnerCheck await_transform(CancelIfOwnerGone) { return {state->owner}; }

    ~PromiseBase() {
        // Torn down before it finished: cancelled where it waits. The task that awaited it would
        // never resume, so it goes the same way.
        if (state && !state->done) {
            state->done = true;
            state->cancelled = true;
            state->continuationOwner.reset();
            if (std::coroutine_handle<> c = std::exchange(state->continuation, {})) c.destroy();
        }
    }
};
}  // namespace task_detail

template <class T>
class Task {
public:
    struct promise_type : task_detail::PromiseBase<T> {
        using task_detail::PromiseBase<T>::PromiseBase;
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
    // Finished, failed or cancelled.
    bool IsDone() const { return _state && _state->done; }
    bool IsFaulted() const { return _state && _state->done && _state->error; }
    bool IsCancelled() const { return _state && _state->cancelled; }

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
    // The result of a finished task; rethrows its failure, and throws TaskCancelled for a
    // cancelled one.
    T Result() {
        if (!_state) throw std::logic_error("an empty task has no result");
        if (_state->cancelled) throw TaskCancelled();
        _state->observed = true;
        if (_state->error) std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*_state->value);
    }

    // Awaited from another task: the awaiter resumes when this one finishes, and is cancelled
    // when this one is.
    auto operator co_await() && { return Awaiter{this}; }
    auto operator co_await() & { return Awaiter{this}; }

    // For awaiting from resumable sequences, which poll instead of being resumed.
    const std::shared_ptr<task_detail::State<T>>& StateForPolling() const { return _state; }

private:
    explicit Task(Handle h) : _handle(h), _state(h.promise().state) {}

    struct Awaiter {
        Task* task;
        bool await_ready() const noexcept { return task->_state->done && !task->_state->cancelled; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) {
            task_detail::StateBase& s = *task->_state;
            // A task that was cancelled already cancels its awaiter once that has suspended.
            if (s.cancelled) return task_detail::GateFor(awaiting, nullptr, true);
            s.continuation = awaiting;
            if constexpr (requires { awaiting.promise().state->owner; }) {
                s.continuationOwner = awaiting.promise().state->owner;
            }
            if (!s.started) {
                s.started = true;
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
    using task_detail::PromiseBase<void>::PromiseBase;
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
