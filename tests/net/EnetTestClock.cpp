#include "EnetTestClock.hpp"

#include <enet/enet.h>

#include <atomic>

namespace {
std::atomic<uint32_t> millis{1'000'000};
}

uint32_t enet_test_clock::Now() { return millis.load(); }

void enet_test_clock::Set(uint32_t ms) {
    uint32_t now = millis.load();
    while (ms > now && !millis.compare_exchange_weak(now, ms)) {
    }
}

// ENet's own functions, which the library's calls reach in place of its own.
extern "C" enet_uint32 enet_time_get(void) { return enet_test_clock::Now(); }
extern "C" void enet_time_set(enet_uint32 newTimeBase) { enet_test_clock::Set(newTimeBase); }
