#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/net/Layout.hpp"
#include "engine/net/ObjectId.hpp"
#include "engine/net/Snapshot.hpp"
#include "engine/net/TickClock.hpp"

namespace net {
// State packets stay below this, headers of the transport aside, so they never fragment.
inline constexpr size_t MaxStatePacketBytes = 1199;

// An object as the sender holds it now.
struct OutgoingObject {
    ObjectId id;
    uint16_t epoch = 0;
    const Layout* layout = nullptr;
    std::span<const uint32_t> words;
};

struct StateRead {
    enum class Outcome {
        Applied,
        // Well formed but of no use: older than one already read, a baseline no longer held,
        // an object not spawned here yet, a change against a state the baseline lacks (the
        // two ends' snapshots disagree). Only its ack counts; it is not acked, so the sender's
        // next packets build on an older baseline or, at worst, none.
        Dropped,
        // Not a state packet: the sender is disconnected.
        Malformed,
    };
    Outcome outcome = Outcome::Malformed;
    std::string reason;
    uint16_t sequence = 0;
    Tick tick = 0;
    // The objects the packet carried, in its order.
    std::vector<ObjectId> updated;
    bool Applied() const { return outcome == Outcome::Applied; }
};

// One direction pair of state packets between a peer and the relay: it writes ours and reads
// theirs, each delta-encoded against the newest of its packets the other side acknowledged.
//
// A packet: sequence (16 bits), ack (16: the newest of the other side's packets read, 0 for
// none), baseline (16: the packet the changes are against, 0 for a keyframe), tick (32), the
// number of objects (varint), then per object its id, a bit for "full", and either the epoch
// (16) and every field, or one changed-bit per field against the baseline's state followed by
// the changed fields. Objects that did not change are left out; what the receiver builds is the
// baseline's snapshot with the packet's objects put in.
class StateChannel {
public:
    // Packets each side keeps; a baseline further back is a keyframe.
    static constexpr size_t History = 32;
    // At most this many objects in one packet.
    static constexpr size_t MaxObjects = 512;

    using LayoutLookup = std::function<const Layout*(ObjectId)>;

    explicit StateChannel(uint16_t firstSequence = 1);

    // The next packet for tick: every object given whose state differs from the baseline's, as
    // many as fit in budget bytes; those that do not fit go first in the next packet. An object
    // the baseline lacks, or holds under another epoch, goes whole.
    std::vector<uint8_t> Write(Tick tick, std::span<const OutgoingObject> objects,
                               size_t budget = MaxStatePacketBytes);
    // The next packet goes without a baseline (after a change of authority or of scene).
    void RequestKeyframe() { _keyframeRequested = true; }

    // Reads the other side's packet; layoutOf names the layout of each object spawned here.
    StateRead Read(std::span<const uint8_t> packet, const LayoutLookup& layoutOf);
    // The snapshot of the newest packet read; empty before the first.
    const Snapshot& Latest() const;
    // Drops a despawned object from every kept snapshot of both directions (ids are not reused).
    void Forget(ObjectId id);

    // The newest of our packets the other side has read (0 for none).
    uint16_t Acked() const { return _acked; }
    // The newest of their packets we have read (0 for none): the ack we send.
    uint16_t NewestRead() const { return _newestRead; }
    uint16_t LastWritten() const { return _lastWritten; }

private:
    struct Kept {
        uint16_t sequence;
        Snapshot snapshot;
    };
    static const Snapshot* FindKept(const std::deque<Kept>& kept, uint16_t sequence);
    void TakeAck(uint16_t ack);
    static void Keep(std::deque<Kept>& kept, uint16_t sequence, Snapshot snapshot);

    std::deque<Kept> _written;
    std::deque<Kept> _read;
    std::vector<ObjectId> _deferred;
    uint16_t _nextSequence;
    uint16_t _lastWritten = 0;
    uint16_t _acked = 0;
    uint16_t _newestRead = 0;
    bool _keyframeRequested = false;
};
}  // namespace net
