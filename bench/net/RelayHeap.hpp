#pragma once
#include <cstdint>

// The heap the relay holds: every allocation made while a RelayHeap::Scope is open counts
// (malloc itself is counted, so ENet's peers and packets are too) until it is freed, which the
// relay does inside its own calls. The benchmark runs the relay and its peers on one thread and
// opens a scope around each call into the relay, so the count is the relay's alone.
class RelayHeap {
public:
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool _outer;
    };
    // Bytes held now, and the most held since the last ResetPeak.
    static int64_t Live();
    static int64_t Peak();
    static void ResetPeak();
};
