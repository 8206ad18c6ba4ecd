#pragma once
#include <cstdint>

// State packets are numbered 1..65535 and wrap past 0, which stands for "none" (no packet acked
// yet, no baseline). Comparisons hold while two numbers are less than half the ring apart.
namespace net {
constexpr uint16_t NextSequence(uint16_t sequence) {
    return sequence == 0xFFFF ? 1 : static_cast<uint16_t>(sequence + 1);
}
// Whether a was sent after b.
constexpr bool SequenceNewer(uint16_t a, uint16_t b) {
    return a != b && static_cast<uint16_t>(a - b) < 0x8000;
}
}  // namespace net
