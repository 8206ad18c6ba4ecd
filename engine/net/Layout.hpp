#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace net {
class BitReader;
class BitWriter;

// One field of an object's state as the wire knows it: a run of the object's words.
struct FieldLayout {
    uint16_t firstWord = 0;
    uint16_t wordCount = 0;
    // Above 0, the field is a text of up to this many bytes: its first word holds the length,
    // the others the bytes, four to a word, the first byte in the lowest bits.
    uint16_t textCapacity = 0;
    bool operator==(const FieldLayout&) const = default;
};

// What it takes to write and read an object's state without knowing its C++ type: its fields,
// each a run of whole-number words, and the largest value each word may hold (which gives its
// width on the wire). The relay holds no game code: it learns an object's layout from the spawn
// message and checks every value it reads against it.
class Layout {
public:
    // Bounds that keep one object's spawn message and state entry well inside a packet.
    static constexpr size_t MaxFields = 48;
    static constexpr size_t MaxWords = 96;
    static constexpr uint16_t MaxTextCapacity = 255;

    // A field of words holding 0..maxima[i] each; false when the layout would pass its bounds.
    bool AddWords(std::span<const uint32_t> maxima);
    // A text field of up to capacity bytes (1..MaxTextCapacity).
    bool AddText(uint16_t capacity);

    const std::vector<FieldLayout>& Fields() const { return _fields; }
    size_t WordCount() const { return _wordMax.size(); }
    uint32_t WordMax(size_t word) const { return _wordMax[word]; }
    // The most bits the values of every field take: a full state entry.
    size_t MaxValueBits() const;

    // One field's value from words (the object's whole state), as the state codec sends it.
    void WriteField(BitWriter& out, size_t field, std::span<const uint32_t> words) const;
    // Reads one field's value into words. Fails the reader on a value the layout does not
    // allow: a word above its largest value, a text past its capacity or not valid UTF-8.
    void ReadField(BitReader& in, size_t field, std::span<uint32_t> words) const;
    bool FieldEquals(size_t field, std::span<const uint32_t> a, std::span<const uint32_t> b) const;
    // Whether words hold values this layout allows (a state from outside, say).
    bool Accepts(std::span<const uint32_t> words) const;

    // The layout itself, for the spawn message.
    void Write(BitWriter& out) const;
    // Null, or why the bytes are not a layout.
    static const char* Read(BitReader& in, Layout& out);

    bool operator==(const Layout&) const = default;

private:
    std::vector<FieldLayout> _fields;
    std::vector<uint32_t> _wordMax;
};
}  // namespace net
