#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/Layout.hpp"

// The bounded shapes of the session's messages, so that every field has a largest size and the
// decoder refuses anything past it.
namespace net {
// UTF-8 text of at most Capacity bytes: a varint length, then the bytes.
template <size_t Capacity>
struct Text : std::string {
    static constexpr size_t MaxBytes = Capacity;
    using std::string::string;
    using std::string::operator=;
    Text() = default;
    Text(std::string text) : std::string(std::move(text)) {}
};

// At most Capacity elements: a varint count, then the elements.
template <class T, size_t Capacity>
struct List : std::vector<T> {
    static constexpr size_t MaxCount = Capacity;
    using std::vector<T>::vector;
    List() = default;
    List(std::vector<T> items) : std::vector<T>(std::move(items)) {}
};

// An object's layout and its state in it, as a spawn carries them: the layout, then every
// field's value as a full state entry writes it.
struct ObjectFields {
    Layout layout;
    std::vector<uint32_t> words;
    bool operator==(const ObjectFields&) const = default;

    void WireWrite(BitWriter& out) const;
    const char* WireRead(BitReader& in);
};
}  // namespace net
