/*
 * Keeps an object's recent states in a ring and finds the pair around a given time for blending.
 * Push lets ticks only rise, which At relies on both for its walk and for a divisor above zero.
 */
#include "engine/net/StateRing.hpp"

namespace net {

void StateRing::Push(Tick tick, std::span<const uint32_t> words) {
    if (const Entry* newest = Newest(); newest && tick <= newest->tick) return;
    Entry& entry = _entries[_next];
    entry.tick = tick;
    // Copies the words, so the caller's span need not outlive the call.
    entry.words.assign(words.begin(), words.end());
    _next = (_next + 1) % Capacity;
    if (_count < Capacity) ++_count;
}

const StateRing::Entry* StateRing::Newest() const { return _count == 0 ? nullptr : &Nth(_count - 1); }
const StateRing::Entry* StateRing::Oldest() const { return _count == 0 ? nullptr : &Nth(0); }

std::optional<StateRing::Around> StateRing::At(double time) const {
    if (_count == 0) return std::nullopt;
    const Entry* oldest = Oldest();
    const Entry* newest = Newest();
    if (time < oldest->tick) return Around{oldest, oldest, 0};
    if (time >= newest->tick) return Around{newest, newest, 0};
    // Few entries: a walk from the newest back is as quick as a search.
    for (size_t i = _count - 1; i-- > 0;) {
        const Entry& from = Nth(i);
        if (from.tick <= time) {
            const Entry& to = Nth(i + 1);
            // Between ticks 10 and 14, time 11 gives 0.25.
            float alpha = static_cast<float>((time - from.tick) / static_cast<double>(to.tick - from.tick));
            return Around{&from, &to, alpha};
        }
    }
    // Only NaN gets here, since it fails every comparison above.
    return Around{oldest, oldest, 0};
}

}  // namespace net
