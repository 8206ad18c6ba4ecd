#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/net/TickClock.hpp"

namespace net {
// The last states of a remote object as they arrived, by tick, so a frame can be drawn between
// the two that lie around the render time.
class StateRing {
public:
    static constexpr size_t Capacity = 32;

    struct Entry {
        Tick tick = 0;
        std::vector<uint32_t> words;
    };
    struct Around {
        const Entry* from = nullptr;
        const Entry* to = nullptr;
        float alpha = 0;
    };

    // A state of a tick newer than the newest held; an older or equal tick is ignored.
    void Push(Tick tick, std::span<const uint32_t> words);
    // The states on either side of time (in ticks): from.tick <= time < to.tick. Before the
    // oldest held or from the newest on, both are that one (a view holds still rather than
    // guess); none when empty.
    std::optional<Around> At(double time) const;
    const Entry* Newest() const;
    const Entry* Oldest() const;
    size_t Size() const { return _count; }
    void Clear() { _count = 0; }

private:
    // Entries oldest first: index i is the i-th oldest.
    const Entry& Nth(size_t i) const { return _entries[(_next + Capacity - _count + i) % Capacity]; }

    std::array<Entry, Capacity> _entries;
    size_t _next = 0;
    size_t _count = 0;
};
}  // namespace net
