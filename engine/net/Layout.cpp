/*
 * Describes an object's state as fields over a flat run of words, and packs, unpacks and checks
 * such states by that description alone. Fields lie back to back, each starting where the one
 * before ended, and _wordMax has one entry per word, so its size is the state's word count.
 * AddWords and AddText build the description, and Read rebuilds a received one through them.
 * Nothing on the wire names a field, so ReadField must be called for the same fields in the same
 * order as WriteField was.
 */
#include "engine/net/Layout.hpp"

#include <cassert>
#include <string_view>

#include "engine/json/Utf8.hpp"
#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"
#include "engine/net/Quantise.hpp"

namespace net {
namespace {
// Skips the length word: byte 5 of a text is bits 8 to 15 of the field's third word.
uint8_t TextByte(std::span<const uint32_t> words, const FieldLayout& field, size_t i) {
    return static_cast<uint8_t>(words[field.firstWord + 1 + i / 4] >> (8 * (i % 4)));
}

// Rounds up to whole words: 36 bytes take 9, 37 take 10.
size_t TextWords(uint16_t capacity) { return (capacity + 3u) / 4u; }
}  // namespace

// A refused field leaves the layout as it was, since the bounds are tested before either vector
// grows.
bool Layout::AddWords(std::span<const uint32_t> maxima) {
    if (maxima.empty() || _fields.size() >= MaxFields || _wordMax.size() + maxima.size() > MaxWords)
        return false;
    // Must come before the maxima are appended: the size is still the index of the new field's
    // first word.
    _fields.push_back({static_cast<uint16_t>(_wordMax.size()), static_cast<uint16_t>(maxima.size()), 0});
    _wordMax.insert(_wordMax.end(), maxima.begin(), maxima.end());
    return true;
}

bool Layout::AddText(uint16_t capacity) {
    size_t words = 1 + TextWords(capacity);
    if (capacity == 0 || capacity > MaxTextCapacity || _fields.size() >= MaxFields ||
        _wordMax.size() + words > MaxWords)
        return false;
    _fields.push_back({static_cast<uint16_t>(_wordMax.size()), static_cast<uint16_t>(words), capacity});
    _wordMax.push_back(capacity);
    // Four text bytes may fill a word with any value, so these words have no tighter maximum; the
    // length and UTF-8 checks do the work instead.
    _wordMax.insert(_wordMax.end(), words - 1, 0xFFFFFFFFu);
    return true;
}

size_t Layout::MaxValueBits() const {
    size_t bits = 0;
    for (const auto& field : _fields) {
        if (field.textCapacity > 0) {
            // A text travels as bytes, not words: a capacity of 36 counts 6 bits of length and 288
            // of text.
            bits += static_cast<size_t>(BitsFor(field.textCapacity)) + 8u * field.textCapacity;
        } else {
            for (size_t i = 0; i < field.wordCount; ++i)
                bits += static_cast<size_t>(BitsFor(_wordMax[field.firstWord + i]));
        }
    }
    return bits;
}

void Layout::WriteField(BitWriter& out, size_t index, std::span<const uint32_t> words) const {
    assert(words.size() == WordCount());
    const FieldLayout& field = _fields[index];
    if (field.textCapacity > 0) {
        uint32_t length = words[field.firstWord];
        assert(length <= field.textCapacity);
        out.Write(length, BitsFor(field.textCapacity));
        // Only the bytes in use are sent, so a short text costs less than MaxValueBits allows for.
        for (size_t i = 0; i < length; ++i) out.Write(TextByte(words, field, i), 8);
        return;
    }
    for (size_t i = field.firstWord; i < field.firstWord + field.wordCount; ++i) {
        assert(words[i] <= _wordMax[i]);
        out.Write(words[i], BitsFor(_wordMax[i]));
    }
}

// A refused text leaves words untouched, but a refused run of words may already have stored its
// first values, so the caller has to discard the state once the reader has failed.
void Layout::ReadField(BitReader& in, size_t index, std::span<uint32_t> words) const {
    assert(words.size() == WordCount());
    const FieldLayout& field = _fields[index];
    if (field.textCapacity > 0) {
        uint32_t length = in.Read(BitsFor(field.textCapacity));
        // The length's width can carry more than the capacity (6 bits reach 63 for a capacity of
        // 36), and text[] below is filled by this count.
        if (length > field.textCapacity) return in.Fail();
        char text[MaxTextCapacity];
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(in.Read(8));
        if (in.Failed()) return;
        if (json::InvalidUtf8At(std::string_view(text, length)) != std::string_view::npos) return in.Fail();
        words[field.firstWord] = length;
        // The bytes are OR-ed in, so leftovers of a longer text must go first; FieldEquals and
        // Accepts also count on zeros past the end.
        for (size_t w = 1; w < field.wordCount; ++w) words[field.firstWord + w] = 0;
        for (size_t i = 0; i < length; ++i)
            words[field.firstWord + 1 + i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(text[i]))
                                                  << (8 * (i % 4));
        return;
    }
    for (size_t i = field.firstWord; i < field.firstWord + field.wordCount; ++i) {
        uint32_t value = in.Read(BitsFor(_wordMax[i]));
        // A maximum of 9 needs 4 bits, which can also carry 10 to 15.
        if (value > _wordMax[i]) return in.Fail();
        words[i] = value;
    }
}

bool Layout::FieldEquals(size_t index, std::span<const uint32_t> a, std::span<const uint32_t> b) const {
    const FieldLayout& field = _fields[index];
    for (size_t i = field.firstWord; i < field.firstWord + field.wordCount; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool Layout::Accepts(std::span<const uint32_t> words) const {
    if (words.size() != WordCount()) return false;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] > _wordMax[i]) return false;
    for (const auto& field : _fields) {
        if (field.textCapacity == 0) continue;
        uint32_t length = words[field.firstWord];
        std::string text;
        // Covers whole words, padding included: 40 bytes for a capacity of 37.
        for (size_t i = 0; i < 4u * (field.wordCount - 1u); ++i) {
            uint8_t byte = TextByte(words, field, i);
            if (i >= length && byte != 0) return false;  // the bytes past the text are zero
            if (i < length) text += static_cast<char>(byte);
        }
        if (json::InvalidUtf8At(text) != std::string::npos) return false;
    }
    return true;
}

void Layout::Write(BitWriter& out) const {
    out.WriteVarint(_fields.size());
    for (const auto& field : _fields) {
        out.WriteBool(field.textCapacity > 0);
        if (field.textCapacity > 0) {
            out.WriteVarint(field.textCapacity);
            continue;
        }
        // firstWord is not sent; the reader gets it back by adding the fields in the same order.
        out.WriteVarint(field.wordCount);
        for (size_t i = field.firstWord; i < field.firstWord + field.wordCount; ++i)
            out.WriteVarint(_wordMax[i]);
    }
}

const char* Layout::Read(BitReader& in, Layout& out) {
    out = Layout();
    uint64_t fields = in.ReadVarint();
    if (in.Failed()) return "truncated";
    if (fields > MaxFields) return "too many fields";
    for (uint64_t f = 0; f < fields; ++f) {
        bool text = in.ReadBool();
        if (text) {
            uint64_t capacity = in.ReadVarint();
            if (in.Failed()) return "truncated";
            // The range is tested before the cast to 16 bits, which would turn 65537 into 1.
            if (capacity == 0 || capacity > MaxTextCapacity || !out.AddText(static_cast<uint16_t>(capacity)))
                return "a text field past the bounds";
            continue;
        }
        uint64_t count = in.ReadVarint();
        if (in.Failed()) return "truncated";
        if (count == 0 || count + out.WordCount() > MaxWords) return "too many words";
        uint32_t maxima[MaxWords];
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t max = in.ReadVarint();
            if (max > 0xFFFFFFFFu) return "a word past 32 bits";
            maxima[i] = static_cast<uint32_t>(max);
        }
        if (in.Failed()) return "truncated";
        out.AddWords(std::span<const uint32_t>(maxima, count));
    }
    return nullptr;
}

}  // namespace net
