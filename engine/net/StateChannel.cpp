/*
 * Writes and reads delta-encoded state packets, keeping the snapshots of recent ones in both
 * directions. Write picks the newest acknowledged packet as its baseline, encodes what differs and
 * keeps the resulting snapshot under the packet's sequence. Read rebuilds the same snapshot from
 * its own copy of that baseline and keeps it for later packets. The acks tie the two together:
 * Read learns which of our packets arrived, which moves Write's baseline on, and Write reports the
 * newest packet Read applied.
 */
#include "engine/net/StateChannel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"
#include "engine/net/Sequence.hpp"

namespace net {
namespace {
// Sequence, ack, baseline and tick, 80 bits; the object count is a varint and is measured apart.
constexpr size_t HeaderBits = 16 + 16 + 16 + 32;

StateRead Failure(StateRead::Outcome outcome, std::string reason, uint16_t sequence = 0) {
    StateRead read;
    read.outcome = outcome;
    read.reason = std::move(reason);
    read.sequence = sequence;
    return read;
}

std::string Name(ObjectId id) { return fmt::format("object {:#x}", id.raw); }
}  // namespace

// Sequence 0 means "none", so a start at 0 becomes 1.
StateChannel::StateChannel(uint16_t firstSequence) : _nextSequence(firstSequence == 0 ? 1 : firstSequence) {}

// The pointer lasts until Keep drops that entry; null means there is no such baseline.
const Snapshot* StateChannel::FindKept(const std::deque<Kept>& kept, uint16_t sequence) {
    if (sequence == 0) return nullptr;
    for (const auto& entry : kept)
        if (entry.sequence == sequence) return &entry.snapshot;
    return nullptr;
}

void StateChannel::Keep(std::deque<Kept>& kept, uint16_t sequence, Snapshot snapshot) {
    kept.push_back({sequence, std::move(snapshot)});
    while (kept.size() > History) kept.pop_front();
}

const Snapshot& StateChannel::Latest() const {
    // Static, so the reference handed out before the first packet stays valid.
    static const Snapshot empty;
    return _read.empty() ? empty : _read.back().snapshot;
}

void StateChannel::Forget(ObjectId id) {
    // With the object gone from the written snapshots too, it would go whole if it were ever sent
    // again.
    for (auto* kept : {&_written, &_read})
        for (auto& entry : *kept) entry.snapshot.Erase(id);
    std::erase(_deferred, id);
}

std::vector<uint8_t> StateChannel::Write(Tick tick, std::span<const OutgoingObject> objects, size_t budget) {
    assert(budget * 8 >= HeaderBits + 16);
    uint16_t sequence = _nextSequence;
    _nextSequence = NextSequence(_nextSequence);
    // Without an ack, or once the acked packet has left the history, the lookup gives null and the
    // packet becomes a keyframe. A request is used up by this one packet.
    const Snapshot* baseline = _keyframeRequested ? nullptr : FindKept(_written, _acked);
    _keyframeRequested = false;

    // Objects left out of the last packet for want of room go first.
    std::vector<const OutgoingObject*> order;
    order.reserve(objects.size());
    // A deferred id that is not among the objects given this time simply falls away.
    for (ObjectId id : _deferred)
        for (const auto& object : objects)
            if (object.id == id) order.push_back(&object);
    for (const auto& object : objects)
        if (std::find(_deferred.begin(), _deferred.end(), object.id) == _deferred.end())
            order.push_back(&object);
    _deferred.clear();

    // Starting from the baseline keeps the old state of objects that are left out, as the receiver
    // will. If an object went from 5 to 7 but does not fit, the snapshot still says 5, so a later
    // packet built on it finds the change again.
    Snapshot snapshot = baseline ? *baseline : Snapshot();
    BitWriter entries;
    size_t count = 0;
    for (const OutgoingObject* object : order) {
        assert(object->id.IsValid() && object->layout && object->words.size() == object->layout->WordCount());
        const Layout& layout = *object->layout;
        const ObjectState* base = baseline ? baseline->Find(object->id) : nullptr;
        // A new epoch sends every field, even when the words are the same, since only a full entry
        // carries the epoch.
        bool full = !base || base->epoch != object->epoch || base->words.size() != object->words.size();
        std::vector<bool> changed(layout.Fields().size(), true);
        if (!full) {
            bool any = false;
            for (size_t f = 0; f < changed.size(); ++f) {
                changed[f] = !layout.FieldEquals(f, base->words, object->words);
                any = any || changed[f];
            }
            if (!any) continue;
        }
        // Encoded on its own first, so that its exact size is known before it joins the packet.
        BitWriter entry;
        object->id.WireWrite(entry);
        entry.WriteBool(full);
        if (full) {
            entry.Write(object->epoch, 16);
        } else {
            for (bool bit : changed) entry.WriteBool(bit);
        }
        for (size_t f = 0; f < changed.size(); ++f)
            if (changed[f]) layout.WriteField(entry, f, object->words);

        // Measured as if this entry were already in: the count's varint can itself grow with one
        // more object.
        size_t bits = HeaderBits + static_cast<size_t>(BitWriter::VarintBits(count + 1)) +
                      entries.BitCount() + entry.BitCount();
        if (count >= MaxObjects || bits > budget * 8) {
            _deferred.push_back(object->id);
            // Goes on rather than stopping, as a smaller object further down may still fit.
            continue;
        }
        // The entry, the count and the snapshot change together; a state put in the snapshot but
        // not sent would make later deltas wrong.
        entries.Append(entry);
        ++count;
        snapshot.Put(
            {object->id, object->epoch, std::vector<uint32_t>(object->words.begin(), object->words.end())});
    }

    BitWriter packet(budget);
    packet.Write(sequence, 16);
    packet.Write(_newestRead, 16);
    packet.Write(baseline ? _acked : 0, 16);
    packet.Write(tick, 32);
    packet.WriteVarint(count);
    packet.Append(entries);
    assert(!packet.Overflowed());
    Keep(_written, sequence, std::move(snapshot));
    _lastWritten = sequence;
    return packet.Take();
}

void StateChannel::TakeAck(uint16_t ack) {
    // Only an ack of a packet we wrote counts, and only a newer one.
    if (ack == 0 || _lastWritten == 0 || SequenceNewer(ack, _lastWritten)) return;
    // The zero test is needed because 0 is not a place in the ring: ack 40000 would not count as
    // newer than 0. Acks that arrive late never move the baseline back.
    if (_acked == 0 || SequenceNewer(ack, _acked)) _acked = ack;
}

// Works on local copies until the whole packet has been decoded, so a malformed packet changes
// nothing and a dropped one at most the ack.
StateRead StateChannel::Read(std::span<const uint8_t> packet, const LayoutLookup& layoutOf) {
    using Outcome = StateRead::Outcome;
    if (packet.size() > MaxStatePacketBytes)
        return Failure(Outcome::Malformed,
                       fmt::format("{} bytes is more than a state packet", packet.size()));
    BitReader in(packet);
    uint16_t sequence = static_cast<uint16_t>(in.Read(16));
    uint16_t ack = static_cast<uint16_t>(in.Read(16));
    uint16_t baselineSequence = static_cast<uint16_t>(in.Read(16));
    Tick tick = in.Read(32);
    uint64_t count = in.ReadVarint();
    // One check covers all the header reads, before any of their values is used.
    if (in.Failed()) return Failure(Outcome::Malformed, "truncated header");
    if (sequence == 0) return Failure(Outcome::Malformed, "sequence 0");
    if (count > MaxObjects) return Failure(Outcome::Malformed, fmt::format("{} objects", count), sequence);
    // A packet of no use is still the other side's word on what it has read.
    auto drop = [&](std::string reason) {
        // _newestRead stays as it was, so the packet is not acknowledged and the sender does not
        // take it as a baseline.
        TakeAck(ack);
        return Failure(Outcome::Dropped, std::move(reason), sequence);
    };
    // Equal sequences fail this too, so a duplicate is dropped.
    if (_newestRead != 0 && !SequenceNewer(sequence, _newestRead))
        return drop(fmt::format("packet {} is not newer than {}", sequence, _newestRead));
    const Snapshot* baseline = FindKept(_read, baselineSequence);
    if (baselineSequence != 0 && !baseline)
        return drop(fmt::format("baseline {} is no longer held", baselineSequence));

    Snapshot snapshot = baseline ? *baseline : Snapshot();
    StateRead read;
    read.sequence = sequence;
    read.tick = tick;
    for (uint64_t i = 0; i < count; ++i) {
        ObjectId id;
        if (const char* why = id.WireRead(in)) return Failure(Outcome::Malformed, why, sequence);
        if (std::find(read.updated.begin(), read.updated.end(), id) != read.updated.end())
            return Failure(Outcome::Malformed, Name(id) + " twice", sequence);
        const Layout* layout = layoutOf ? layoutOf(id) : nullptr;
        // Field sizes come from the layout, so without one the rest of the packet cannot be
        // decoded either.
        if (!layout) return drop(Name(id) + " is not spawned here");
        bool full = in.ReadBool();
        ObjectState state{id, 0, std::vector<uint32_t>(layout->WordCount(), 0)};
        std::vector<bool> changed(layout->Fields().size(), true);
        if (full) {
            state.epoch = static_cast<uint16_t>(in.Read(16));
        } else {
            const ObjectState* base = baseline ? baseline->Find(id) : nullptr;
            // The two ends' snapshots disagree (one forgot an object the other still sends):
            // nothing is acked, and the sender falls back to a keyframe once its baseline
            // leaves its history.
            if (!base || base->words.size() != layout->WordCount())
                return drop(Name(id) + " changes against a state the baseline lacks");
            state.epoch = base->epoch;
            // Fields whose changed bit is 0 keep these words; the others are overwritten below.
            state.words = base->words;
            for (size_t f = 0; f < changed.size(); ++f) changed[f] = in.ReadBool();
        }
        for (size_t f = 0; f < changed.size(); ++f)
            if (changed[f]) layout->ReadField(in, f, state.words);
        if (in.Failed())
            return Failure(Outcome::Malformed, Name(id) + ": truncated or a value out of range", sequence);
        read.updated.push_back(id);
        snapshot.Put(std::move(state));
    }
    // Leftover data means the two ends disagree on the format, even if each object decoded.
    if (!in.AtCleanEnd()) return Failure(Outcome::Malformed, "bytes after the last object", sequence);

    TakeAck(ack);
    // From here on Write acknowledges this packet, so its snapshot has to be kept as a possible
    // baseline.
    _newestRead = sequence;
    Keep(_read, sequence, std::move(snapshot));
    read.outcome = Outcome::Applied;
    return read;
}

}  // namespace net
