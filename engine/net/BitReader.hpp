#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace net {
// Reads what a BitWriter wrote, from bytes that came off the network. It never reads outside
// them: a read past the end gives 0 (or false), sets Failed() and leaves every later read
// failed, so a decoder reads on and checks once.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : _bytes(bytes) {}

    // 0..32 bits.
    uint32_t Read(int bits);
    bool ReadBool() { return Read(1) != 0; }
    uint64_t Read64();
    // A value WriteVarint wrote. Fails on a value past 64 bits and on a longer encoding than
    // the value needs, so every value has exactly one encoding.
    uint64_t ReadVarint();
    // Fills out, or fails and leaves it zeroed.
    bool ReadBytes(std::span<uint8_t> out);

    bool Failed() const { return _failed; }
    // Marks the input bad from a decoder's own checks, so later reads fail alike.
    void Fail() { _failed = true; }
    size_t BitsLeft() const { return _failed ? 0 : _bytes.size() * 8 - _bit; }
    // Nothing is left but the zero bits that pad the last byte.
    bool AtCleanEnd() const;

private:
    std::span<const uint8_t> _bytes;
    size_t _bit = 0;
    bool _failed = false;
};
}  // namespace net
