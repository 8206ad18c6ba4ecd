/*
 * Builds ids from a creator and a counter, and checks both when reading them off the wire.
 */
#include "engine/net/ObjectId.hpp"

#include <cassert>

#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"

namespace net {

ObjectId ObjectId::Spawned(PlayerIndex creator, uint32_t counter) {
    assert(IsPlayerIndex(creator) && counter >= 1 && counter <= MaxCounter);
    // Creator 2 with counter 5 gives 0x02000005.
    return {static_cast<uint32_t>(creator) << 24 | counter};
}

ObjectId ObjectId::SceneObject(uint32_t order) {
    assert(order < MaxCounter);
    // Shifted by one because raw 0 names nothing.
    return {order + 1};
}

void ObjectId::WireWrite(BitWriter& out) const {
    assert(IsValid() && Creator() <= MaxPlayers);
    out.Write(Creator(), 3);
    out.WriteVarint(Counter());
}

const char* ObjectId::WireRead(BitReader& in) {
    uint32_t creator = in.Read(3);
    uint64_t counter = in.ReadVarint();
    if (in.Failed()) return "truncated";
    // Three bits can hold 5 to 7, which no player has.
    if (creator > MaxPlayers) return "an object id with no such creator";
    if (counter == 0 || counter > MaxCounter) return "an object id with a counter out of range";
    // Assigned only after every check, so a refused id leaves the old value.
    raw = creator << 24 | static_cast<uint32_t>(counter);
    return nullptr;
}

}  // namespace net
