/*
 * Makes damaged input two ways, as pure noise and as edits to valid encodings, and feeds it to the
 * decoders for messages, state packets, layouts and ids. Each test seeds its generator with a
 * fixed number, so with the same build the case number in a failure leads back to the same bytes.
 * The valid encodings matter because noise alone rarely gets past a decoder's first checks. The
 * state test also needs history: its reader first takes in real packets, so that later ones have
 * baselines to build on.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"
#include "engine/net/MessageCodec.hpp"
#include "engine/net/StateChannel.hpp"
#include "tests/engine/net/SampleMessages.hpp"

// Random bytes, and valid encodings with bits flipped, bytes cut, doubled or inserted, go to
// every decoder. None may read outside its input or crash (the sanitizers watch); each gives a
// value or a reason; and whatever decodes as a message is one: it writes back to the same bytes.
namespace {
// Takes its input by value, so the seeds stay intact from case to case. It makes one to four
// edits, each working on the result of the one before. An input that a cut has emptied skips the
// other kinds of edit but can still grow by insertion.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (random() % 5) {
            case 0:
                if (!bytes.empty())
                    bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                // Cuts to 0 up to size - 1 bytes, so the result is shorter each time.
                if (!bytes.empty()) bytes.resize(random() % bytes.size());
                break;
            case 2:
                // The + 1 lets the new byte land after the last one, and keeps the modulo from
                // dividing by zero when there are no bytes.
                bytes.insert(bytes.begin() + static_cast<long>(random() % (bytes.size() + 1)),
                             static_cast<uint8_t>(random()));
                break;
            case 3:
                if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
                break;
            case 4:
                if (!bytes.empty()) {
                    size_t at = random() % bytes.size();
                    bytes.insert(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at),
                                 bytes.end());
                }
                break;
        }
    }
    return bytes;
}

// Length is 0 to most inclusive, so the empty input is tried too.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t most) {
    std::vector<uint8_t> bytes(random() % (most + 1));
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Seven words in all: word 0 is a, words 1 to 3 are the text (its length, then six characters at
// four to a word), word 4 is b and words 5 and 6 are c. The state test fills words by these
// positions, so a change here must be made there too.
net::Layout FuzzLayout() {
    net::Layout layout;
    uint32_t a = 1000, b = 0xFFFFFFFF, c[2] = {1, 5};
    layout.AddWords({&a, 1});
    layout.AddText(6);
    layout.AddWords({&b, 1});
    layout.AddWords(c);
    return layout;
}
}  // namespace

TEST(DecoderFuzz, MessagesDecodeToAMessageOrAReason) {
    std::mt19937 random(20240607);
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& message : SampleMessages()) seeds.push_back(net::Encode(message));
    int decoded = 0;
    for (int i = 0; i < 30000; ++i) {
        // One case in four is noise; the other three start from a real message.
        std::vector<uint8_t> bytes =
            i % 4 == 0 ? RandomBytes(random, 1300) : Mutate(seeds[random() % seeds.size()], random);
        auto result = net::Decode(bytes);
        if (!result.Ok()) {
            EXPECT_FALSE(result.Error().empty()) << "case " << i;
            continue;
        }
        ++decoded;
        // Encoding again catches a decoder that overlooks trailing bytes or accepts a second
        // spelling of the same value.
        EXPECT_EQ(net::Encode(*result), bytes) << "case " << i;
    }
    EXPECT_GT(decoded, 100) << "the mutations reach past the first checks";
}

TEST(DecoderFuzz, StatePacketsAreAppliedDroppedOrMalformedWithAReason) {
    std::mt19937 random(77);
    net::Layout layout = FuzzLayout();
    // Ids made by player 3 have no layout here, so an edit that changes an id can also reach the
    // path for unknown objects.
    auto lookup = [&](net::ObjectId id) { return id.Creator() != 3 ? &layout : nullptr; };

    // Real packets of a writer whose objects change, some against baselines.
    net::StateChannel writer, echo;
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint32_t> words(layout.WordCount(), 0);
    for (net::Tick tick = 1; tick <= 40; ++tick) {
        words[0] = random() % 1001;
        uint32_t length = random() % 7;  // the text: that many "a"s
        words[1] = length;
        // The loop below only sets bits, so letters of a longer text from the last tick must be
        // cleared first.
        words[2] = words[3] = 0;
        // Packs four characters to a word, lowest byte first. A length of 5 gives words[2] =
        // 0x61616161 and words[3] = 0x61.
        for (uint32_t c = 0; c < length; ++c) words[2 + c / 4] |= uint32_t{'a'} << (8 * (c % 4));
        words[4] = static_cast<uint32_t>(random());
        words[5] = random() % 2;
        words[6] = random() % 6;
        ASSERT_TRUE(layout.Accepts(words)) << tick;
        net::OutgoingObject objects[] = {{net::ObjectId::Spawned(1, 1), 1, &layout, words},
                                         {net::ObjectId::Spawned(2, 9), 4, &layout, words}};
        seeds.push_back(writer.Write(tick, objects));
        ASSERT_TRUE(echo.Read(seeds.back(), lookup).Applied());
        // The reply carries no objects. Reading it is the writer's only news of what echo has
        // received, which it needs before it can write against a baseline.
        if (tick % 3 == 0) {
            ASSERT_TRUE(writer.Read(echo.Write(tick, {}), lookup).Applied());
        }
    }

    // A reader that has read the first half of the real packets, so deltas find baselines.
    net::StateChannel reader;
    for (size_t s = 0; s < seeds.size() / 2; ++s) reader.Read(seeds[s], lookup);
    int outcomes[3] = {0, 0, 0};
    for (int i = 0; i < 30000; ++i) {
        // Each case works on its own copy, so a damaged packet that is applied can't change what
        // the next case starts from.
        net::StateChannel copy = reader;
        std::vector<uint8_t> bytes =
            i % 4 == 0 ? RandomBytes(random, 1300) : Mutate(seeds[random() % seeds.size()], random);
        auto read = copy.Read(bytes, lookup);
        // Uses the outcome as an index, which relies on the enum having the values 0 to 2.
        outcomes[static_cast<int>(read.outcome)]++;
        if (!read.Applied()) {
            EXPECT_FALSE(read.reason.empty()) << "case " << i;
            continue;
        }
        for (net::ObjectId id : read.updated) {
            const net::ObjectState* state = copy.Latest().Find(id);
            ASSERT_TRUE(state);
            EXPECT_TRUE(layout.Accepts(state->words))
                << "an applied state holds only values its layout allows";
        }
    }
    // Each of the three outcomes must turn up more than 50 times; otherwise a decoder that refused
    // everything would pass.
    EXPECT_GT(outcomes[0], 50);
    EXPECT_GT(outcomes[1], 50);
    EXPECT_GT(outcomes[2], 50);
}

TEST(DecoderFuzz, LayoutsAndIdsReadOrSayWhyNot) {
    std::mt19937 random(5);
    net::BitWriter seed;
    FuzzLayout().Write(seed);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> bytes = i % 2 == 0 ? RandomBytes(random, 64) : Mutate(seed.Bytes(), random);
        net::BitReader in(bytes);
        net::Layout layout;
        // Read returns null on success and otherwise the reason, which must not be an empty text.
        if (const char* why = net::Layout::Read(in, layout)) {
            EXPECT_NE(why[0], '\0');
        } else {
            EXPECT_LE(layout.WordCount(), net::Layout::MaxWords);
            EXPECT_LE(layout.Fields().size(), net::Layout::MaxFields);
        }
        // A second reader starts again at the first byte, so the id is tried on the same input
        // wherever the layout stopped.
        net::BitReader idIn(bytes);
        net::ObjectId id;
        // A false result is the success case here, as with the null from Layout::Read.
        if (!id.WireRead(idIn)) {
            EXPECT_TRUE(id.IsValid());
            EXPECT_LE(id.Creator(), net::MaxPlayers);
        }
    }
}
