#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "engine/net/ObjectId.hpp"

namespace net {
// One object's quantised state as a state packet left it: the authority epoch it was written
// under and its words (see Layout).
struct ObjectState {
    ObjectId id;
    uint16_t epoch = 0;
    std::vector<uint32_t> words;
    bool operator==(const ObjectState&) const = default;
};

// Every object's state as of one state packet, on both ends of the channel: the sender keeps
// what it sent, the receiver what it decoded, and both build them the same way, so either can
// serve as the baseline of a later packet.
class Snapshot {
public:
    const ObjectState* Find(ObjectId id) const;
    // Adds the object or replaces its state.
    void Put(ObjectState state);
    void Erase(ObjectId id);
    // In id order.
    const std::vector<ObjectState>& Objects() const { return _objects; }
    bool operator==(const Snapshot&) const = default;

private:
    std::vector<ObjectState> _objects;
};
}  // namespace net
