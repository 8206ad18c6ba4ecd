/*
 * Checks that BitWriter and BitReader agree on a packed bit format in which values fill each byte
 * from its lowest bit. The tests write values, hand the bytes to a reader and expect the same
 * values back, or feed hand-made bytes that the reader must refuse. Errors on both sides are kept
 * as state, not thrown: a reader that ran past the end stays failed and yields zeros, and a writer
 * with a capacity remembers that something did not fit. Callers can therefore check once after a
 * series of calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"

using net::BitReader;
using net::BitWriter;

TEST(BitStream, ValuesOfEveryWidthReadBackAcrossByteEdges) {
    struct Case {
        uint32_t value;
        int bits;
    };
    // Each value fits its width. 0x1 in 17 bits and 0 in 32 check that leading zero bits are
    // written too, or the values after them would shift.
    const Case cases[] = {{1, 1},           {0, 1},           {5, 3},    {0x7F, 7},      {0xFF, 8},
                          {0x1FF, 9},       {0xABCD, 16},     {0x1, 17}, {0x7FFFFF, 23}, {0xFFFFFFFF, 32},
                          {0x80000000, 32}, {0x12345678, 31}, {0, 32},   {0x155, 10},    {3, 2}};
    // Every case after every offset 0..7, so each width starts at each bit of a byte.
    for (int offset = 0; offset < 8; ++offset) {
        BitWriter out;
        // Shifts the start of the first value; at offset 0 this writes no bits.
        out.Write(0, offset);
        for (const Case& c : cases) out.Write(c.value, c.bits);
        BitReader in(out.Bytes());
        EXPECT_EQ(in.Read(offset), 0u);
        for (const Case& c : cases)
            EXPECT_EQ(in.Read(c.bits), c.value) << c.bits << " bits at offset " << offset;
        EXPECT_FALSE(in.Failed());
        EXPECT_TRUE(in.AtCleanEnd());
    }
}

TEST(BitStream, ReadingPastTheEndFailsAndStaysFailed) {
    BitWriter out;
    // Ten bits take two bytes and leave six bits of zero padding.
    out.Write(0x3FF, 10);
    std::vector<uint8_t> bytes = out.Take();
    ASSERT_EQ(bytes.size(), 2u);
    BitReader in(bytes);
    EXPECT_EQ(in.Read(10), 0x3FFu);
    EXPECT_EQ(in.Read(6), 0u);  // the padding is still inside the bytes
    EXPECT_EQ(in.Read(1), 0u);  // past the end
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.BitsLeft(), 0u);
    // A read of no bits would fit even here, but it does not clear the failure.
    EXPECT_EQ(in.Read(0), 0u);
    EXPECT_TRUE(in.Failed());

    BitReader wide(bytes);
    // 17 bits are asked of 16: the result is 0 and not the 16 bits that are there.
    EXPECT_EQ(wide.Read(17), 0u) << "a read that does not fit reads nothing";
    EXPECT_TRUE(wide.Failed());

    uint8_t some[4] = {1, 2, 3, 4};
    BitReader shortRead(bytes);
    // Four bytes are wanted and two are left. The buffer held 1 to 4 before, so zeros show that it
    // was cleared and not partly filled.
    EXPECT_FALSE(shortRead.ReadBytes(some));
    EXPECT_EQ(some[0] | some[1] | some[2] | some[3], 0) << "a failed byte read leaves zeros";

    BitReader empty({});
    EXPECT_FALSE(empty.ReadBool());
    EXPECT_TRUE(empty.Failed());
}

TEST(BitStream, CleanEndNeedsZeroPaddingAndNoSpareBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        int readBits;
        bool clean;
    };
    const Case cases[] = {
        {{0x07}, 3, true},         // the rest of the byte is zero
        {{0x0F}, 3, false},        // a set bit after the value
        {{0x07, 0x00}, 3, false},  // a whole spare byte
        {{0xFF}, 8, true},        {{}, 0, true},
    };
    for (const Case& c : cases) {
        BitReader in(c.bytes);
        in.Read(c.readBits);
        EXPECT_EQ(in.AtCleanEnd(), c.clean) << c.bytes.size() << " bytes, " << c.readBits << " bits read";
    }
}

TEST(BitStream, VarintsHaveOneEncodingEach) {
    // The values sit on both sides of the points where another group of seven bits is needed: 127
    // fits one group, 128 needs two, 16384 needs three.
    for (uint64_t value : {0ull, 1ull, 127ull, 128ull, 16383ull, 16384ull, 0xFFFFFFFFull,
                           0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}) {
        BitWriter out;
        // Three bits in front make the groups straddle byte edges.
        out.Write(1, 3);
        out.WriteVarint(value);
        // Each group costs eight bits, so 128 gives 3 + 16 = 19.
        EXPECT_EQ(out.BitCount(), 3u + static_cast<size_t>(BitWriter::VarintBits(value))) << value;
        BitReader in(out.Bytes());
        in.Read(3);
        EXPECT_EQ(in.ReadVarint(), value);
        EXPECT_FALSE(in.Failed()) << value;
    }
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The high bit of a byte says that another group follows. In 0x81 0x00 the second group adds
    // nothing to the value 1, so accepting it would give 1 two encodings. Nine groups hold 63
    // bits, which leaves room for just one more: the 0x02 in the tenth would be bit 64.
    const Bad bad[] = {
        {"a zero group after the first", {0x81, 0x00}},
        {"a longer form of 0", {0x80, 0x00}},
        {"cut off while more groups follow", {0xFF}},
        {"past 64 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}},
        {"eleven groups", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x01}},
    };
    for (const Bad& b : bad) {
        BitReader in(b.bytes);
        EXPECT_EQ(in.ReadVarint(), 0u) << b.what;
        EXPECT_TRUE(in.Failed()) << b.what;
    }
}

TEST(BitStream, AWriterWithACapacityDropsWhatWouldNotFit) {
    // The capacity is in bytes: 9 + 7 bits fill the 16 exactly, which is not yet an overflow.
    BitWriter out(2);
    out.Write(0x1FF, 9);
    out.Write(0x7F, 7);
    EXPECT_FALSE(out.Overflowed());
    out.Write(1, 1);
    EXPECT_TRUE(out.Overflowed());
    EXPECT_EQ(out.BitCount(), 16u) << "the write that did not fit is dropped whole";
    out.Write(0, 0);
    EXPECT_EQ(out.BitCount(), 16u);

    BitWriter small(1);
    small.Write(1, 4);
    // The count stays at 4, so no part of the varint is left behind.
    small.WriteVarint(300);  // two bytes, only half of one left
    EXPECT_TRUE(small.Overflowed());
    EXPECT_EQ(small.BitCount(), 4u);
}

TEST(BitStream, AppendCopiesAnotherWritersBitsAtAnyOffset) {
    // A fixed seed gives the same values on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        BitWriter first, second, whole;
        std::vector<std::pair<uint32_t, int>> values;
        for (int i = 0; i < 12; ++i) {
            int bits = static_cast<int>(random() % 33);
            // Widths run from 0 to 32. Shifting a 32-bit one by 32 is undefined, so the full width
            // takes the random number unmasked.
            uint32_t value = bits == 32 ? static_cast<uint32_t>(random())
                                        : static_cast<uint32_t>(random()) & ((1u << bits) - 1);
            values.emplace_back(value, bits);
        }
        // The first five values go to one writer and the other seven to the next, while whole
        // takes them all in a row. Where first ends within a byte varies by round, so Append has
        // to shift the bits of second into place.
        for (size_t i = 0; i < values.size(); ++i) {
            (i < 5 ? first : second).Write(values[i].first, values[i].second);
            whole.Write(values[i].first, values[i].second);
        }
        first.Append(second);
        EXPECT_EQ(first.Bytes(), whole.Bytes()) << "round " << round;
        EXPECT_EQ(first.BitCount(), whole.BitCount());
    }
}
