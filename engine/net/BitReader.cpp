/*
 * Takes values out of a byte span, lowest bit first. Read alone moves the bit position, and the
 * other readers are built from it. A failure sticks: no later call moves the position or returns
 * data.
 */
#include "engine/net/BitReader.hpp"

#include <algorithm>
#include <cassert>

namespace net {

uint32_t BitReader::Read(int bits) {
    assert(bits >= 0 && bits <= 32);
    // _bit never passes the end, so the subtraction cannot wrap. A refused read consumes nothing.
    if (_failed || static_cast<size_t>(bits) > _bytes.size() * 8 - _bit) {
        _failed = true;
        return 0;
    }
    uint64_t value = 0;
    int got = 0;
    // Five bits from position 6 come as two from this byte and three from the next, shifted up by
    // 2.
    while (got < bits) {
        int used = static_cast<int>(_bit & 7);
        int take = std::min(bits - got, 8 - used);
        uint64_t part = (static_cast<uint64_t>(_bytes[_bit / 8]) >> used) & ((1u << take) - 1);
        value |= part << got;
        got += take;
        _bit += static_cast<size_t>(take);
    }
    return static_cast<uint32_t>(value);
}

uint64_t BitReader::Read64() {
    uint64_t low = Read(32);
    uint64_t high = Read(32);
    return _failed ? 0 : low | (high << 32);
}

// 300 arrives as group 44 with the more bit set, then group 2: 44 | (2 << 7).
uint64_t BitReader::ReadVarint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        uint64_t group = Read(7);
        bool more = ReadBool();
        if (_failed) return 0;
        // The tenth group holds only the top bit of a 64-bit value.
        if (shift == 63 && (group > 1 || more)) break;
        // A last group of zero means the encoding was longer than the value needed.
        if (!more && group == 0 && shift > 0) break;
        value |= group << shift;
        if (!more) return value;
    }
    _failed = true;
    return 0;
}

bool BitReader::ReadBytes(std::span<uint8_t> out) {
    if (_failed || out.size() * 8 > BitsLeft()) {
        _failed = true;
        std::fill(out.begin(), out.end(), uint8_t{0});
        return false;
    }
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(Read(8));
    return true;
}

bool BitReader::AtCleanEnd() const {
    if (_failed) return false;
    size_t left = _bytes.size() * 8 - _bit;
    if (left >= 8) return false;
    if (left == 0) return true;
    // With 13 of 16 bits read, the top three bits of the last byte must be zero.
    return (_bytes.back() >> (_bit & 7)) == 0;
}

}  // namespace net
