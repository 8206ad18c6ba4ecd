#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/core/Task.hpp"

class AsyncOperation;

// What a resumable sequence can wait for. A wait object may be kept and awaited again; its
// clock starts when it is awaited.
struct NextFrame {};
struct WaitForSeconds {
    float seconds;
};
struct WaitForSecondsRealtime {
    float seconds;
};
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitWhile {
    std::function<bool()> condition;
};

// A resumable sequence: a coroutine that belongs to a behaviour, advances at most once per
// frame and waits by awaiting one of the waits above, a nested sequence, a scene load or a
// task. Started with Behaviour::StartCoroutine; a nested sequence is simply awaited.
class Coroutine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        std::function<bool()> ready;  // empty: go on at the next step
        Handle child;                 // the nested sequence being awaited
        // The task being awaited: when it ends cancelled, the whole sequence ends there.
        std::shared_ptr<task_detail::StateBase> task;
        std::exception_ptr error;
        bool started = false;

        Coroutine get_return_object() { return Coroutine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct WaitAwaiter {
            promise_type* promise;
            std::function<bool()> condition;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) { promise->ready = std::move(condition); }
            void await_resume() const noexcept {}
        };
        WaitAwaiter await_transform(NextFrame) { return {this, nullptr}; }
        WaitAwaiter await_transform(const WaitForSeconds& w);
        WaitAwaiter await_transform(const WaitForSecondsRealtime& w);
        WaitAwaiter await_transform(WaitUntil w) { return {this, std::move(w.condition)}; }
        WaitAwaiter await_transform(WaitWhile w);
        WaitAwaiter await_transform(const AsyncOperation& operation);

        struct NestedAwaiter;
        NestedAwaiter await_transform(Coroutine&& nested);

        // Starts the task and looks at it once a frame, as a WaitUntil on its end would: the
        // sequence goes on in the first step that finds it finished (in the frame it finishes,
        // when that is before the sequences' turn), with its result or its failure. A task
        // that finishes at once still costs the sequence one step.
        template <class T>
        struct TaskAwaiter {
            promise_type* promise;
            Task<T> owned;      // a task awaited as a temporary lives here
            Task<T>* borrowed;  // a task the sequence keeps itself
            Task<T>& Get() { return borrowed ? *borrowed : owned; }
            bool await_ready() { return !Get().Valid() || (Get().IsDone() && !Get().IsCancelled()); }
            void await_suspend(std::coroutine_handle<>) {
                Get().Start();
                auto state = Get().StateForPolling();
                promise->task = state;
                promise->ready = [state] { return state->done; };
            }
            T await_resume() { return Get().Result(); }
        };
        template <class T>
        TaskAwaiter<T> await_transform(Task<T>&& task) {
            return {this, std::move(task), nullptr};
        }
        template <class T>
        TaskAwaiter<T> await_transform(Task<T>& task) {
            return {this, Task<T>(), &task};
        }
    };

    Coroutine() = default;
    Coroutine(Coroutine&& o) noexcept : _handle(std::exchange(o._handle, {})) {}
    Coroutine& operator=(Coroutine&& o) noexcept {
        if (this != &o) {
            Destroy();
            _handle = std::exchange(o._handle, {});
        }
        return *this;
    }
    ~Coroutine() { Destroy(); }

    bool Valid() const { return static_cast<bool>(_handle); }
    bool Done() const { return !_handle || _handle.done(); }

    // Advances the sequence by one step: resumes the innermost waiting sequence when its wait
    // is over, runs on into a nested sequence that it starts and back out of one that ends.
    // Returns true when the whole sequence has finished; rethrows a failure nobody caught.
    bool Step();

private:
    explicit Coroutine(Handle h) : _handle(h) {}
    void Destroy() {
        if (_handle) std::exchange(_handle, {}).destroy();
    }
    Handle _handle;
};

struct Coroutine::promise_type::NestedAwaiter {
    promise_type* promise;
    Coroutine nested;
    bool await_ready() const noexcept { return !nested._handle; }
    void await_suspend(std::coroutine_handle<>) { promise->child = nested._handle; }
    void await_resume() {
        if (nested._handle && nested._handle.promise().error)
            std::rethrow_exception(nested._handle.promise().error);
    }
};

inline Coroutine::promise_type::NestedAwaiter Coroutine::promise_type::await_transform(Coroutine&& nested) {
    return {this, std::move(nested)};
}
