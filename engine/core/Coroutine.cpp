#include "engine/core/Coroutine.hpp"

#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"

using Promise = Coroutine::promise_type;

Promise::WaitAwaiter Promise::await_transform(const WaitForSeconds& w) {
    double until = Time::ScaledTime() + w.seconds;
    return {this, [until] { return Time::ScaledTime() >= until; }};
}

Promise::WaitAwaiter Promise::await_transform(const WaitForSecondsRealtime& w) {
    double until = Time::UnscaledTime() + w.seconds;
    return {this, [until] { return Time::UnscaledTime() >= until; }};
}

Promise::WaitAwaiter Promise::await_transform(WaitWhile w) {
    return {this, [c = std::move(w.condition)] { return !c(); }};
}

Promise::WaitAwaiter Promise::await_transform(const AsyncOperation& operation) {
    return {this, [operation] { return operation.IsDone(); }};
}

bool Coroutine::Step() {
    if (!_handle || _handle.done()) return true;
    for (;;) {
        Handle parent;
        Handle leaf = _handle;
        while (leaf.promise().child) {
            parent = leaf;
            leaf = leaf.promise().child;
        }
        promise_type& p = leaf.promise();
        if (p.started && p.ready && !p.ready()) return false;
        if (p.task && p.task->cancelled) {
            // What it waited for was cancelled, so it would never go on: it ends here, and the
            // sequences that await it with it.
            Destroy();
            return true;
        }
        p.started = true;
        p.ready = nullptr;
        p.task = nullptr;
        leaf.resume();
        if (leaf.done()) {
            if (!parent) {
                if (p.error) std::rethrow_exception(std::exchange(p.error, nullptr));
                return true;
            }
            // The parent goes on in this same step; its awaiter passes on the child's failure.
            parent.promise().child = {};
            continue;
        }
        if (leaf.promise().child) continue;  // it has just started a nested sequence
        return false;
    }
}
