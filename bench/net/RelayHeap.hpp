#pragma once
#include <cstdint>

// The heap the relay holds: every allocation made on the relay's thread counts (malloc itself
// is counted, so ENet's peers and packets are too) until it is freed, which the relay does on
// the same thread. Everything of the relay is made, used and destroyed there, and nothing else
// runs there, so the count is the relay's alone.
class RelayHeap {
public:
    // From now on, this thread's allocations count.
    static void CountThisThread();
    // Bytes held now, and the most held since the last ResetPeak. Read while the relay's
    // thread is idle.
    static int64_t Live();
    static int64_t Peak();
    static void ResetPeak();
};
