/*
 * Runs pairs of StateChannels against each other by handing the bytes one writes straight to the
 * other's Read, and losing some on purpose. A World holds the states and epochs one side sends:
 * Outgoing feeds the writer, and Lookup gives the reader the layouts it decodes with. Acks come
 * back inside the reader's own packets, so a test that wants a delta first makes one full round
 * trip. Packets that a writer would not produce are put together by hand from Header and raw bits.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"
#include "engine/net/Sequence.hpp"
#include "engine/net/StateChannel.hpp"

using net::ObjectId;
using net::StateChannel;
using Outcome = net::StateRead::Outcome;

namespace {
// An object of a few fields of each shape: a number, a text, a flag, a whole word, three small
// numbers.
net::Layout MakeLayout() {
    net::Layout layout;
    // Each value is the largest its word may hold, which also sets its width: 1000 takes 10 bits.
    // The words come out as 0 number, 1 text length, 2 and 3 text, 4 flag, 5 whole word, 6 to 8
    // small numbers. SetText and Change use these indices directly, so a field added or moved here
    // must be followed there.
    uint32_t number = 1000, flag = 1, word = 0xFFFFFFFF, small[3] = {6, 6, 6};
    layout.AddWords({&number, 1});
    layout.AddText(8);
    layout.AddWords({&flag, 1});
    layout.AddWords({&word, 1});
    layout.AddWords(small);
    return layout;
}

// The objects one side owns, and the changes a tick makes to them.
struct World {
    // Outgoing and Lookup hand out pointers to this one layout, so a World has to stay alive and
    // in place while a channel works with what they returned.
    net::Layout layout = MakeLayout();
    std::map<ObjectId, std::vector<uint32_t>> states;
    std::map<ObjectId, uint16_t> epochs;

    void Add(ObjectId id) {
        states[id] = std::vector<uint32_t>(layout.WordCount(), 0);
        epochs[id] = 1;
    }
    // Takes at most 8 bytes, since a ninth would land in word 4, the flag. Bytes are packed four
    // to a word, lowest first: "abcde" gives length 5, then 0x64636261 and 0x65. Both text words
    // are cleared first because the bytes are ORed in, and the cast through uint8_t keeps a byte
    // above 127 from spreading its sign over the rest of the word.
    void SetText(ObjectId id, std::string_view text) {
        auto& words = states[id];
        words[1] = static_cast<uint32_t>(text.size());
        words[2] = words[3] = 0;
        for (size_t i = 0; i < text.size(); ++i)
            words[2 + i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * (i % 4));
    }
    // About a third of the objects are touched per call, one field each, and the new value stays
    // within the layout's limits: 0 to 1000, 0 to 8 characters, a flip between 0 and 1, any 32
    // bits, 0 to 6. A draw can hit the value already there, so a touched object need not differ.
    void Change(std::mt19937& random) {
        for (auto& [id, words] : states) {
            if (random() % 3 != 0) continue;
            switch (random() % 5) {
                case 0:
                    words[0] = random() % 1001;
                    break;
                case 1:
                    SetText(id, std::string(random() % 9, static_cast<char>('a' + random() % 26)));
                    break;
                case 2:
                    words[4] ^= 1;
                    break;
                case 3:
                    words[5] = static_cast<uint32_t>(random());
                    break;
                case 4:
                    words[6 + random() % 3] = random() % 7;
                    break;
            }
        }
    }
    std::vector<net::OutgoingObject> Outgoing() const {
        std::vector<net::OutgoingObject> out;
        for (const auto& [id, words] : states) out.push_back({id, epochs.at(id), &layout, words});
        return out;
    }
    StateChannel::LayoutLookup Lookup() const {
        // A null layout stands for an object this side has not spawned, and makes the reader drop
        // the packet rather than call it malformed.
        return [this](ObjectId id) { return states.count(id) ? &layout : nullptr; };
    }
};

// Writes the packet header by hand: 16 + 16 + 16 + 32 bits make 10 bytes, then the object count as
// a varint. The tests that look for the baseline skip 32 bits, sequence and ack, to reach it.
void Header(uint16_t sequence, uint16_t ack, uint16_t baseline, uint32_t tick, uint64_t count,
            net::BitWriter& out) {
    out.Write(sequence, 16);
    out.Write(ack, 16);
    out.Write(baseline, 16);
    out.Write(tick, 32);
    out.WriteVarint(count);
}
}  // namespace

// 65535 is followed by 1, as 0 is kept to mean no packet. Newer is judged by the distance going
// forward around the 16-bit circle: 20000 is 19999 past 1 and counts as newer, while 40000 is
// 39999 past it, more than half way round, and counts as older.
TEST(Sequence, NumbersWrapPastZero) {
    EXPECT_EQ(net::NextSequence(65535), 1);
    EXPECT_EQ(net::NextSequence(7), 8);
    struct Case {
        uint16_t a, b;
        bool newer;
    };
    for (const Case& c : {Case{2, 1, true}, Case{1, 2, false}, Case{1, 65535, true}, Case{65535, 1, false},
                          Case{5, 5, false}, Case{20000, 1, true}, Case{40000, 1, false}})
        EXPECT_EQ(net::SequenceNewer(c.a, c.b), c.newer) << c.a << " after " << c.b;
}

// Packets go one way and acks the other, each lost at random and sometimes for long bursts, with
// the numbers wrapping past 65535. Whenever a packet is read, the reader holds exactly what the
// writer had when it wrote it.
TEST(StateChannel, RandomLossAndWrapAroundConvergeOnTheWritersState) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        World world;
        for (uint32_t i = 1; i <= 6; ++i) world.Add(ObjectId::Spawned(static_cast<uint8_t>(1 + i % 4), i));
        // The writer starts about 135 packets short of the wrap, so 400 ticks take it past 65535
        // and on to roughly 265, which is what the bound of 1000 at the end relies on.
        StateChannel writer(65400), reader(65000);
        // The writer's states as they were at each packet, by sequence number. With 400 packets no
        // number comes twice, so an entry is not overwritten. Comparing all six objects after each
        // read also needs them to fit in one packet, since an object left for later would make the
        // reader lag.
        std::map<uint16_t, std::map<ObjectId, std::vector<uint32_t>>> sent;
        int applied = 0, keyframes = 0, deltas = 0;
        for (uint32_t tick = 1; tick <= 400; ++tick) {
            world.Change(random);
            auto packet = writer.Write(tick, world.Outgoing());
            ASSERT_LE(packet.size(), net::MaxStatePacketBytes);
            sent[writer.LastWritten()] = world.states;
            net::BitReader header(packet);
            // Skips sequence and ack. The next 16 bits are the baseline, and 0 there marks a
            // keyframe.
            header.Read(32);
            (header.Read(16) == 0 ? keyframes : deltas)++;
            // A burst of 40 lost packets passes the writer's history: it falls back to a keyframe.
            bool burst = tick >= 200 && tick < 240;
            if (!burst && random() % 10 < 7) {
                auto read = reader.Read(packet, world.Lookup());
                ASSERT_TRUE(read.Applied()) << "seed " << seed << " tick " << tick << ": " << read.reason;
                EXPECT_EQ(read.tick, tick);
                ++applied;
                for (const auto& [id, words] : sent[read.sequence]) {
                    const net::ObjectState* held = reader.Latest().Find(id);
                    ASSERT_TRUE(held) << "seed " << seed << " tick " << tick;
                    EXPECT_EQ(held->words, words) << "seed " << seed << " tick " << tick;
                }
            }
            // The way back carries the reader's ack.
            auto back = reader.Write(tick, {});
            // Acks are lost three times in ten as well, also during the burst. That only delays
            // the writer's move to a newer baseline, because the next packet back carries an ack
            // again.
            if (random() % 10 < 7) {
                ASSERT_TRUE(writer.Read(back, world.Lookup()).Applied());
            }
        }
        // 360 ticks lie outside the burst and 70 % of their packets arrive, about 252, so 200
        // leaves room for an unlucky seed. The next bound allows at most 79 keyframes in 400
        // packets.
        EXPECT_GT(applied, 200) << "seed " << seed;
        EXPECT_GT(deltas, keyframes * 4) << "most packets are deltas (seed " << seed << ")";
        EXPECT_GE(keyframes, 2) << "the start and the end of the burst (seed " << seed << ")";
        EXPECT_LT(writer.LastWritten(), 1000) << "the numbers wrapped";
    }
}

TEST(StateChannel, OnlyChangedFieldsOfChangedObjectsTravel) {
    World world;
    for (uint32_t i = 1; i <= 10; ++i) world.Add(ObjectId::Spawned(1, i));
    StateChannel writer, reader;
    auto keyframe = writer.Write(1, world.Outgoing());
    ASSERT_TRUE(reader.Read(keyframe, world.Lookup()).Applied());
    // Without this ack the writer would have no shared state to build on, and the sizes below
    // would be those of whole objects.
    ASSERT_TRUE(writer.Read(reader.Write(1, {}), world.Lookup()).Applied());

    auto idle = writer.Write(2, world.Outgoing());
    EXPECT_EQ(idle.size(), 11u) << "a header and a count of 0";
    // Only the first field of one object changes. That makes 11 + 1 + 5 + 10 = 27 bits after the
    // count, rounded up to 4 bytes.
    world.states[ObjectId::Spawned(1, 4)][0] = 999;
    auto one = writer.Write(3, world.Outgoing());
    // Header 10 bytes, count, id 11 bits, the full bit, 5 changed-bits, 10 bits of value.
    EXPECT_EQ(one.size(), 10u + 1 + 4);
    auto read = reader.Read(one, world.Lookup());
    ASSERT_TRUE(read.Applied()) << read.reason;
    EXPECT_EQ(read.updated, std::vector<ObjectId>{ObjectId::Spawned(1, 4)});
    EXPECT_EQ(reader.Latest().Find(ObjectId::Spawned(1, 4))->words[0], 999u);
}

TEST(StateChannel, ANewEpochSendsTheObjectWholeAndAKeyframeHasNoBaseline) {
    World world;
    ObjectId id = ObjectId::Spawned(2, 1);
    world.Add(id);
    StateChannel writer, reader;
    ASSERT_TRUE(reader.Read(writer.Write(1, world.Outgoing()), world.Lookup()).Applied());
    ASSERT_TRUE(writer.Read(reader.Write(1, {}), world.Lookup()).Applied());
    ASSERT_EQ(writer.Acked(), 1);

    // The words stay as the reader already holds them, so the epoch alone has to make the writer
    // send the object.
    world.epochs[id] = 2;
    auto packet = writer.Write(2, world.Outgoing());
    ASSERT_TRUE(reader.Read(packet, world.Lookup()).Applied());
    EXPECT_EQ(reader.Latest().Find(id)->epoch, 2) << "an unchanged state under a new epoch still goes";

    // An acked baseline exists here, so a 0 in the header can only come from the request.
    writer.RequestKeyframe();
    auto keyframe = writer.Write(3, world.Outgoing());
    net::BitReader header(keyframe);
    header.Read(32);
    EXPECT_EQ(header.Read(16), 0u);
    ASSERT_TRUE(reader.Read(keyframe, world.Lookup()).Applied());
    EXPECT_EQ(reader.Latest().Objects().size(), 1u);
}

TEST(StateChannel, ObjectsThatDoNotFitGoFirstInTheNextPacket) {
    World world;
    for (uint32_t i = 1; i <= 40; ++i) {
        ObjectId id = ObjectId::Spawned(3, i);
        world.Add(id);
        world.SetText(id, "abcdefgh");
        // Full text and a full word come to at least 12 bytes an object, 480 for all forty, so a
        // budget of 200 bytes needs several packets.
        world.states[id][5] = 0xFFFFFFFF;
    }
    StateChannel writer, reader;
    const size_t budget = 200;
    std::vector<size_t> carried;
    for (uint32_t tick = 1; tick <= 8; ++tick) {
        auto packet = writer.Write(tick, world.Outgoing(), budget);
        EXPECT_LE(packet.size(), budget);
        auto read = reader.Read(packet, world.Lookup());
        ASSERT_TRUE(read.Applied()) << read.reason;
        carried.push_back(read.updated.size());
        // The world stands still during the loop, so once an object has arrived and been acked
        // there is nothing more to send for it, and the count carried falls to 0 within the eight
        // ticks.
        ASSERT_TRUE(writer.Read(reader.Write(tick, {}), world.Lookup()).Applied());
    }
    EXPECT_LT(carried[0], 40u);
    for (const auto& [id, words] : world.states) {
        const net::ObjectState* held = reader.Latest().Find(id);
        ASSERT_TRUE(held) << "every object arrives in the end: " << id.raw;
        EXPECT_EQ(held->words, words);
    }
    EXPECT_EQ(carried.back(), 0u) << "and then nothing is left to send";
}

TEST(StateChannel, PacketsThatCannotBeUsedAreDroppedAndBadOnesAreMalformed) {
    World world;
    ObjectId id = ObjectId::Spawned(1, 1);
    world.Add(id);
    StateChannel writer, reader;
    auto first = writer.Write(1, world.Outgoing());
    ASSERT_TRUE(reader.Read(first, world.Lookup()).Applied());
    ASSERT_TRUE(writer.Read(reader.Write(1, {}), world.Lookup()).Applied());
    world.states[id][0] = 5;
    auto delta = writer.Write(2, world.Outgoing());

    // This channel has read nothing, so it lacks packet 1, which the delta builds on. The packet
    // itself is well formed, hence Dropped and not Malformed.
    StateChannel fresh;
    auto lacking = fresh.Read(delta, world.Lookup());
    EXPECT_EQ(lacking.outcome, Outcome::Dropped);
    EXPECT_EQ(lacking.reason, "baseline 1 is no longer held");

    ASSERT_TRUE(reader.Read(delta, world.Lookup()).Applied());
    EXPECT_EQ(reader.Read(delta, world.Lookup()).outcome, Outcome::Dropped) << "a duplicate";
    EXPECT_EQ(reader.Read(first, world.Lookup()).outcome, Outcome::Dropped) << "an older packet";
    net::BitWriter againstNothing;
    // Baseline 0 with the full bit false: the object claims to be a set of changes, but there is
    // no earlier state to apply them to.
    Header(9, 0, 0, 1, 1, againstNothing);
    id.WireWrite(againstNothing);
    againstNothing.WriteBool(false);
    auto nothing = StateChannel().Read(againstNothing.Bytes(), world.Lookup());
    EXPECT_EQ(nothing.outcome, Outcome::Dropped) << "changes against a state the two ends do not share";
    EXPECT_EQ(nothing.reason, "object 0x1000001 changes against a state the baseline lacks");
    StateChannel unknown;
    EXPECT_EQ(unknown.Read(first, [](ObjectId) { return nullptr; }).outcome, Outcome::Dropped)
        << "an object not spawned here";

    struct Case {
        const char* what;
        std::function<void(net::BitWriter&)> write;
        const char* reason;
    };
    const Case cases[] = {
        {"a cut header", [](net::BitWriter& out) { out.Write(1, 16); }, "truncated header"},
        {"sequence 0", [](net::BitWriter& out) { Header(0, 0, 0, 1, 0, out); }, "sequence 0"},
        {"too many objects", [](net::BitWriter& out) { Header(9, 0, 0, 1, 513, out); }, "513 objects"},
        {"an id twice",
         [&](net::BitWriter& out) {
             // Both copies are complete and valid, with the full bit, epoch 1 and every field, so
             // the repeated id is the one thing left to refuse.
             Header(9, 0, 0, 1, 2, out);
             for (int i = 0; i < 2; ++i) {
                 id.WireWrite(out);
                 out.WriteBool(true);
                 out.Write(1, 16);
                 for (size_t f = 0; f < world.layout.Fields().size(); ++f)
                     world.layout.WriteField(out, f, world.states[id]);
             }
         },
         "object 0x1000001 twice"},
        {"a value past its largest",
         [&](net::BitWriter& out) {
             Header(9, 0, 0, 1, 1, out);
             id.WireWrite(out);
             out.WriteBool(true);
             out.Write(1, 16);
             // 1001 still fits in 10 bits, which reach 1023, so the width does not catch it and
             // the reader has to compare with the layout's largest value, 1000.
             out.Write(1001, 10);
         },
         "object 0x1000001: truncated or a value out of range"},
        {"a byte after the last object",
         [](net::BitWriter& out) {
             Header(9, 0, 0, 1, 0, out);
             out.Write(0, 8);
         },
         "bytes after the last object"},
        {"an id of no player",
         [](net::BitWriter& out) {
             Header(9, 0, 0, 1, 1, out);
             // The id is written by hand, a 3-bit creator and then the counter, to get a creator
             // of 6 onto the wire.
             out.Write(6, 3);
             out.WriteVarint(1);
         },
         "an object id with no such creator"},
    };
    for (const Case& c : cases) {
        net::BitWriter out;
        c.write(out);
        StateChannel channel;
        auto read = channel.Read(out.Bytes(), world.Lookup());
        EXPECT_EQ(read.outcome, Outcome::Malformed) << c.what;
        EXPECT_EQ(read.reason, c.reason) << c.what;
        EXPECT_EQ(channel.NewestRead(), 0) << c.what << ": nothing of it is kept";
    }
    std::vector<uint8_t> huge(net::MaxStatePacketBytes + 1, 0);
    EXPECT_EQ(StateChannel().Read(huge, world.Lookup()).outcome, Outcome::Malformed);
}

TEST(StateChannel, AForgottenObjectLeavesEveryKeptSnapshot) {
    World world;
    ObjectId kept = ObjectId::Spawned(1, 1), gone = ObjectId::Spawned(1, 2);
    world.Add(kept);
    world.Add(gone);
    StateChannel writer, reader;
    ASSERT_TRUE(reader.Read(writer.Write(1, world.Outgoing()), world.Lookup()).Applied());
    ASSERT_TRUE(writer.Read(reader.Write(1, {}), world.Lookup()).Applied());
    // Both ends forget the object before the next packet, so the baseline it is written against
    // and the one it is read against still agree. The delta that follows must not bring the object
    // back.
    reader.Forget(gone);
    writer.Forget(gone);
    world.states.erase(gone);
    world.states[kept][0] = 3;
    auto read = reader.Read(writer.Write(2, world.Outgoing()), world.Lookup());
    ASSERT_TRUE(read.Applied()) << read.reason;
    EXPECT_EQ(reader.Latest().Objects().size(), 1u);
    EXPECT_EQ(reader.Latest().Find(kept)->words[0], 3u);
}

TEST(StateChannel, ADroppedPacketsAckStillCounts) {
    World ours, theirs;
    ours.Add(ObjectId::Spawned(1, 1));
    theirs.Add(ObjectId::Spawned(2, 1));  // not spawned on our side yet
    StateChannel writer, reader;
    ASSERT_TRUE(reader.Read(writer.Write(1, ours.Outgoing()), ours.Lookup()).Applied());
    // One packet carries two things: an object that our lookup does not know, which gets it
    // dropped, and the ack of our packet 1, which must be taken all the same.
    auto back = reader.Write(1, theirs.Outgoing());
    auto read = writer.Read(back, ours.Lookup());
    EXPECT_EQ(read.outcome, Outcome::Dropped);
    EXPECT_EQ(writer.Acked(), 1) << "the reader has our packet 1, whatever else its packet held";
    EXPECT_EQ(writer.NewestRead(), 0) << "but nothing of it was read";
}
