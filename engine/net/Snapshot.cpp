/*
 * Keeps one state per object in a vector sorted by id; lookup, insertion and removal all start
 * from the same binary search, which relies on that order.
 */
#include "engine/net/Snapshot.hpp"

#include <algorithm>

namespace net {
namespace {
template <class Objects>
auto Lower(Objects& objects, ObjectId id) {
    // Gives the first state whose id is not below the key, possibly the end, so callers check both
    // before using it.
    return std::lower_bound(objects.begin(), objects.end(), id,
                            [](const ObjectState& state, ObjectId key) { return state.id < key; });
}
}  // namespace

const ObjectState* Snapshot::Find(ObjectId id) const {
    auto found = Lower(_objects, id);
    return found != _objects.end() && found->id == id ? &*found : nullptr;
}

void Snapshot::Put(ObjectState state) {
    auto at = Lower(_objects, state.id);
    if (at != _objects.end() && at->id == state.id)
        *at = std::move(state);
    else
        _objects.insert(at, std::move(state));
}

void Snapshot::Erase(ObjectId id) {
    auto at = Lower(_objects, id);
    if (at != _objects.end() && at->id == id) _objects.erase(at);
}

}  // namespace net
