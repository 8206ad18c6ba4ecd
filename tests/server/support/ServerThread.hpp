#pragma once
#include <functional>
#include <memory>
#include <thread>

#include "server/nakama/ServerClock.hpp"

namespace boost::asio {
class io_context;
}

// Hosts a server on its own I/O context and thread, with a manual clock, while the test
// thread talks to it over loopback. Everything that touches the server runs through Run, on
// the server's thread.
class ServerThread {
public:
    static constexpr int64_t StartMillis = 1767225600000;  // 2026-01-01T00:00:00Z

    ServerThread();
    ~ServerThread();
    boost::asio::io_context& Io();
    ManualServerClock& Clock() { return _clock; }
    // Runs fn on the server's thread and waits for it; its exception comes back here.
    void Run(const std::function<void()>& fn);
    // Server time moves on; due ticks and keep-alive timers fire on the server's thread.
    void Advance(int64_t millis);
    void AdvanceSeconds(double seconds) { Advance(static_cast<int64_t>(seconds * 1000)); }

private:
    struct Context;
    // The clock outlives the I/O context: handlers torn down with the context may still cancel timers.
    ManualServerClock _clock{StartMillis};
    std::unique_ptr<Context> _io;
    std::thread _thread;
};
