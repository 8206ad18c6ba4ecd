/*
 * Packs values into a byte vector through Write, the one place that adds bytes and moves the bit
 * count. The longer writes first ask Fits for their full size, so they go in whole or not at all.
 */
#include "engine/net/BitWriter.hpp"

#include <cassert>

namespace net {

// Not a plain query: a refusal sets _overflowed, which makes each later call refuse too.
bool BitWriter::Fits(size_t bits) {
    if (_overflowed || bits > _capacityBits - _bits) {
        _overflowed = true;
        return false;
    }
    return true;
}

void BitWriter::Write(uint32_t value, int bits) {
    assert(bits >= 0 && bits <= 32);
    assert(bits == 32 || (value >> bits) == 0);
    if (bits == 0 || !Fits(static_cast<size_t>(bits))) return;
    uint64_t rest = value;
    int left = bits;
    while (left > 0) {
        int used = static_cast<int>(_bits & 7);
        if (used == 0) _bytes.push_back(0);
        int take = left < 8 - used ? left : 8 - used;
        // The five bits 10110 at position 6 put 10 into the top of this byte and 101 into the
        // bottom of the next.
        _bytes.back() = static_cast<uint8_t>(_bytes.back() | ((rest & ((1u << take) - 1)) << used));
        rest >>= take;
        left -= take;
        _bits += static_cast<size_t>(take);
    }
}

void BitWriter::Write64(uint64_t value) {
    if (!Fits(64)) return;
    Write(static_cast<uint32_t>(value), 32);
    Write(static_cast<uint32_t>(value >> 32), 32);
}

int BitWriter::VarintBits(uint64_t value) {
    int groups = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++groups;
    }
    return groups * 8;
}

// 300 goes out as 44 with the more bit set, then 2 without it: 16 bits.
void BitWriter::WriteVarint(uint64_t value) {
    if (!Fits(static_cast<size_t>(VarintBits(value)))) return;
    while (true) {
        bool more = value >= 0x80;
        Write(static_cast<uint32_t>(value & 0x7F), 7);
        WriteBool(more);
        if (!more) return;
        value >>= 7;
    }
}

void BitWriter::WriteBytes(std::span<const uint8_t> bytes) {
    if (!Fits(bytes.size() * 8)) return;
    for (uint8_t byte : bytes) Write(byte, 8);
}

void BitWriter::Append(const BitWriter& other) {
    if (!Fits(other._bits)) return;
    size_t whole = other._bits / 8;
    // The two writers may stand at different bit offsets, so the bytes go through Write rather
    // than being copied.
    for (size_t i = 0; i < whole; ++i) Write(other._bytes[i], 8);
    int tail = static_cast<int>(other._bits & 7);
    if (tail > 0) Write(other._bytes[whole], tail);
}

}  // namespace net
