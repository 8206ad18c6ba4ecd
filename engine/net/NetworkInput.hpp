#pragma once
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/net/NetworkedState.hpp"

namespace net {
// The session's input record: a described struct of networked fields, like a behaviour's state
// (`struct PlayerInput { net::Networked<bool> Move; };`). Every peer of a session declares the
// same one; its schema is part of the hello's hash.
struct InputType {
    const Schema* schema = nullptr;
    explicit operator bool() const { return schema != nullptr; }
};

template <class T>
InputType InputTypeOf() {
    return {&SchemaOf<T>()};
}

// One tick's input of one player, as the words of the input record. The runner hands an empty
// one to the input request of each tick; whatever the callbacks set is the local player's input
// for that tick.
class NetworkInput {
public:
    NetworkInput() = default;
    explicit NetworkInput(InputType type) : _type(type) {}

    template <class T>
    void Set(const T& input) {
        assert(_type.schema == &SchemaOf<T>() && "the session's input record is another type");
        _words.resize(StateWords<T>);
        Store(input, std::span<uint32_t>(_words));
    }
    template <class T>
    bool Get(T& out) const {
        assert(_type.schema == &SchemaOf<T>() && "the session's input record is another type");
        if (_words.size() != StateWords<T>) return false;
        Load(std::span<const uint32_t>(_words), out);
        return true;
    }
    bool IsSet() const { return !_words.empty(); }
    std::span<const uint32_t> Words() const { return _words; }
    void SetWords(std::span<const uint32_t> words) { _words.assign(words.begin(), words.end()); }
    void Clear() { _words.clear(); }

private:
    InputType _type;
    std::vector<uint32_t> _words;
};
}  // namespace net
