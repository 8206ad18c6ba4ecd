#pragma once
#include <sched.h>

#include <atomic>
#include <functional>
#include <thread>

// A thread of the relay's own, run in lockstep with the caller: Do hands it a job and waits
// until it is done, so the relay never runs beside the peers, yet on a core of its own (pinned
// to one, when there are two or more) that it keeps busy waiting for the next job, as a relay
// under load keeps its core: its caches hold the relay's data, not the peers'. What the thread
// spends in the jobs is the relay's CPU, and what it allocates is the relay's heap (RelayHeap
// counts this thread).
class RelayThread {
public:
    RelayThread();
    ~RelayThread();
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;

    void Do(const std::function<void()>& job);
    // The thread's CPU time in its jobs so far.
    double CpuSeconds() const { return _cpuSeconds; }
    // The core the relay runs on, or -1 when it is not pinned.
    int Core() const { return _core; }

private:
    void Loop();

    std::atomic<const std::function<void()>*> _job{nullptr};
    std::atomic<bool> _stop{false};
    double _cpuSeconds = 0;
    int _core = -1;
    cpu_set_t _callerCores;  // where the caller ran before it was pinned
    std::thread _thread;
};
