#include "RelayThread.hpp"

#include <pthread.h>
#include <sched.h>

#include <ctime>

#include "RelayHeap.hpp"

namespace {
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool PinTo(pthread_t thread, int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

// Waits a moment: with a core to itself the thread spins, otherwise it lets the other run.
void Pause(bool spin) {
#if defined(__x86_64__) || defined(__i386__)
    if (spin) return __builtin_ia32_pause();
#endif
    if (!spin) std::this_thread::yield();
}
}  // namespace

RelayThread::RelayThread() {
    // The relay takes the last core this process may use and the caller the first, so neither
    // takes the other's caches.
    cpu_set_t& allowed = _callerCores;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2) {
        int first = -1, last = -1;
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &allowed)) {
                if (first < 0) first = core;
                last = core;
            }
        if (PinTo(pthread_self(), first)) _core = last;
    }
    _thread = std::thread([this] { Loop(); });
    if (_core >= 0 && !PinTo(_thread.native_handle(), _core)) _core = -1;
}

RelayThread::~RelayThread() {
    _stop = true;
    _thread.join();
    // The caller runs where it ran before.
    if (_core >= 0) pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &_callerCores);
}

void RelayThread::Do(const std::function<void()>& job) {
    _job.store(&job, std::memory_order_release);
    while (_job.load(std::memory_order_acquire) != nullptr) Pause(_core >= 0);
}

void RelayThread::Loop() {
    RelayHeap::CountThisThread();
    for (;;) {
        const std::function<void()>* job = _job.load(std::memory_order_acquire);
        if (!job) {
            if (_stop) return;
            Pause(_core >= 0);
            continue;
        }
        double start = ThreadCpuSeconds();
        (*job)();
        _cpuSeconds += ThreadCpuSeconds() - start;
        _job.store(nullptr, std::memory_order_release);
    }
}
