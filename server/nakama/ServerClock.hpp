#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace boost::asio {
class io_context;
}

// The server's time: wall-clock milliseconds (token expiry, idle income, match ticks) and
// timers on that same time. The running server uses the system clock; tests and an embedding
// game drive a manual one, so a minute of server time passes in no real time.
class ServerClock {
public:
    using TimerId = uint64_t;
    virtual ~ServerClock() = default;

    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t NowMillis() const = 0;
    int64_t NowSeconds() const { return NowMillis() / 1000; }

    // Runs fn once when the clock reaches dueMillis (at once on the next turn if it already has).
    TimerId At(int64_t dueMillis, std::function<void()> fn);
    TimerId After(int64_t delayMillis, std::function<void()> fn) {
        return At(NowMillis() + delayMillis, std::move(fn));
    }
    void Cancel(TimerId id);
    size_t PendingTimers() const { return _timers.size(); }

protected:
    // Runs every timer due at or before now, earliest first, each with the clock at its due time.
    void RunDue(int64_t now);
    int64_t NextDue() const;  // INT64_MAX when none
    virtual void OnTimersChanged() {}
    virtual void SetNowDuringTimer(int64_t) {}

private:
    struct Key {
        int64_t due;
        TimerId id;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
    };
    std::map<Key, std::function<void()>> _timers;
    std::map<TimerId, int64_t> _dueById;
    TimerId _nextId = 1;
};

// Time that moves only when told to.
class ManualServerClock final : public ServerClock {
public:
    explicit ManualServerClock(int64_t startMillis) : _now(startMillis) {}
    int64_t NowMillis() const override { return _now; }
    // Moves time forward, firing the timers that fall due on the way in order.
    void Advance(int64_t millis);
    void AdvanceSeconds(double seconds) { Advance(static_cast<int64_t>(seconds * 1000.0 + 0.5)); }

protected:
    void SetNowDuringTimer(int64_t now) override { _now = now; }

private:
    int64_t _now;
};

// The system's wall clock, with timers woken through the I/O context.
class SystemServerClock final : public ServerClock {
public:
    explicit SystemServerClock(boost::asio::io_context& io);
    ~SystemServerClock() override;
    int64_t NowMillis() const override;

protected:
    void OnTimersChanged() override;

private:
    struct Waker;
    std::shared_ptr<Waker> _waker;
};
