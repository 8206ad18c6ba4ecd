/*
 * Builds a Schema one field at a time: each Add call extends the layout, records the name and
 * kind, and mixes the declaration into a running hash. Each mixed byte depends on the hash before
 * it, so the order of calls counts. Finish stores the hash and moves the schema out, so a builder
 * serves one declaration.
 */
#include "engine/net/Schema.hpp"

#include <cassert>

namespace net {
namespace {
// FNV-1a over bytes in a fixed order, so the hash does not depend on the compiler or machine.
constexpr uint64_t Offset = 14695981039346656037ull;
constexpr uint64_t Prime = 1099511628211ull;

uint64_t MixByte(uint64_t hash, uint8_t byte) { return (hash ^ byte) * Prime; }

// Shifts pick the bytes, lowest first, so the machine's own byte order plays no part.
uint64_t MixLittleEndian(uint64_t hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) hash = MixByte(hash, static_cast<uint8_t>(value >> (8 * i)));
    return hash;
}
}  // namespace

// Order counts here too; an empty list gives Offset.
uint64_t Schema::Combine(std::span<const uint64_t> hashes) {
    uint64_t hash = Offset;
    for (uint64_t h : hashes) hash = MixLittleEndian(hash, h);
    return hash;
}

SchemaBuilder::SchemaBuilder() : _hash(Offset) {}

void SchemaBuilder::Mix(std::string_view bytes) {
    // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
    // "bc" hash differently.
    MixNumber(static_cast<int64_t>(bytes.size()));
    for (char c : bytes) _hash = MixByte(_hash, static_cast<uint8_t>(c));
}

void SchemaBuilder::MixNumber(int64_t value) { _hash = MixLittleEndian(_hash, static_cast<uint64_t>(value)); }

void SchemaBuilder::AddWords(std::string_view name, FieldKind kind, std::span<const uint32_t> wordMax,
                             std::initializer_list<int64_t> parameters) {
    // The call stays outside the assert, because a build with NDEBUG drops the assert's whole
    // expression and the layout would get no words.
    [[maybe_unused]] bool added = _schema._layout.AddWords(wordMax);
    assert(added && "an object's networked fields pass Layout::MaxFields or Layout::MaxWords");
    _schema._fields.push_back({std::string(name), kind});
    Mix(name);
    MixNumber(static_cast<int64_t>(kind));
    // Both lists are preceded by their counts, so a number moved from one to the other changes the
    // hash.
    MixNumber(static_cast<int64_t>(parameters.size()));
    for (int64_t p : parameters) MixNumber(p);
    MixNumber(static_cast<int64_t>(wordMax.size()));
    for (uint32_t max : wordMax) MixNumber(max);
}

void SchemaBuilder::AddText(std::string_view name, uint16_t capacity) {
    [[maybe_unused]] bool added = _schema._layout.AddText(capacity);
    assert(added && "a text's capacity is 1..Layout::MaxTextCapacity, within the object's bounds");
    _schema._fields.push_back({std::string(name), FieldKind::String});
    Mix(name);
    MixNumber(static_cast<int64_t>(FieldKind::String));
    MixNumber(capacity);
}

Schema SchemaBuilder::Finish() {
    _schema._hash = _hash;
    return std::move(_schema);
}

}  // namespace net
