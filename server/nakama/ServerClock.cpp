/*
 * Runs callbacks once at their due time. Two maps hold the pending timers and change together: one
 * sorted by due time, then id, gives the firing order, and one from id to due time lets a cancel
 * find its entry. The manual clock fires timers while it is moved forward; the system clock arms
 * one asio timer for the earliest and looks for the next after each wake-up.
 */
#include "server/nakama/ServerClock.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <climits>

#include "base/Clock.hpp"

ServerClock::TimerId ServerClock::At(int64_t dueMillis, std::function<void()> fn) {
    TimerId id = _nextId++;
    _timers.emplace(Key{dueMillis, id}, std::move(fn));
    _dueById.emplace(id, dueMillis);
    OnTimersChanged();
    return id;
}

void ServerClock::Cancel(TimerId id) {
    auto it = _dueById.find(id);
    if (it == _dueById.end()) return;
    _timers.erase(Key{it->second, id});
    _dueById.erase(it);
}

int64_t ServerClock::NextDue() const { return _timers.empty() ? INT64_MAX : _timers.begin()->first.due; }

void ServerClock::RunDue(int64_t now) {
    // A timer may schedule or cancel others, so the earliest is looked up afresh each time.
    while (!_timers.empty() && _timers.begin()->first.due <= now) {
        auto first = _timers.begin();
        Key key = first->first;
        // Moved out and erased from both maps before it runs, so the callback may cancel its own
        // id without harm.
        std::function<void()> fn = std::move(first->second);
        _timers.erase(first);
        _dueById.erase(key.id);
        // An overdue timer does not turn a manual clock back: due 400 at time 1000 runs at 1000,
        // while due 1500 runs at 1500.
        SetNowDuringTimer(std::max(key.due, NowMillis()));
        fn();
    }
}

void ManualServerClock::Advance(int64_t millis) {
    int64_t target = _now + std::max<int64_t>(0, millis);
    RunDue(target);
    _now = target;
}

struct SystemServerClock::Waker {
    explicit Waker(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
    int64_t armedFor = INT64_MAX;
};

SystemServerClock::SystemServerClock(boost::asio::io_context& io) : _waker(std::make_shared<Waker>(io)) {}
SystemServerClock::~SystemServerClock() = default;

int64_t SystemServerClock::NowMillis() const { return SystemClock::UtcMillis(); }

void SystemServerClock::OnTimersChanged() {
    int64_t next = NextDue();
    if (next == INT64_MAX || next >= _waker->armedFor) return;
    _waker->armedFor = next;
    _waker->timer.expires_after(std::chrono::milliseconds(std::max<int64_t>(0, next - NowMillis())));
    // A wait cancelled by the clock's destruction still runs its handler later; the weak
    // reference tells it the clock is gone.
    std::weak_ptr<Waker> alive = _waker;
    _waker->timer.async_wait([this, alive](const boost::system::error_code& ec) {
        if (ec || alive.expired()) return;
        // Reset before the callbacks run, or this past wake-up would still look armed and keep
        // later ones from being armed.
        _waker->armedFor = INT64_MAX;
        RunDue(NowMillis());
        OnTimersChanged();
    });
}
