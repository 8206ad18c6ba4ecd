#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace net {
// Packs values of 0..32 bits into bytes, lowest bit first. A writer made with a capacity never
// grows past it: a write that would not fit is dropped whole, Overflowed() turns true and every
// later write is dropped too, so a packet cannot outgrow its budget unnoticed.
class BitWriter {
public:
    BitWriter() = default;
    explicit BitWriter(size_t capacityBytes) : _capacityBits(capacityBytes * 8) {}

    // The low `bits` bits of value; the rest of value must be zero.
    void Write(uint32_t value, int bits);
    void WriteBool(bool value) { Write(value ? 1u : 0u, 1); }
    void Write64(uint64_t value);
    // Seven bits a group, lowest group first, each group followed by a bit that says whether
    // another follows: small numbers (lengths, counts) cost a byte.
    void WriteVarint(uint64_t value);
    void WriteBytes(std::span<const uint8_t> bytes);
    // Appends everything another writer holds.
    void Append(const BitWriter& other);

    size_t BitCount() const { return _bits; }
    size_t ByteCount() const { return (_bits + 7) / 8; }
    bool Overflowed() const { return _overflowed; }
    // The bytes written so far; the bits past the last one written are zero.
    const std::vector<uint8_t>& Bytes() const { return _bytes; }
    std::vector<uint8_t> Take() { return std::move(_bytes); }

    // What WriteVarint spends on a value.
    static int VarintBits(uint64_t value);

private:
    bool Fits(size_t bits);

    std::vector<uint8_t> _bytes;
    size_t _bits = 0;
    size_t _capacityBits = std::numeric_limits<size_t>::max();
    bool _overflowed = false;
};
}  // namespace net
