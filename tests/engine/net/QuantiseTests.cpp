/*
 * Pins down the arithmetic that turns numbers, angles and text into what goes on the wire, mostly
 * as tables of input and expected result. The first tests call the free functions for bit widths,
 * rounding, angle wrapping and UTF-8 trimming; the field tests then go through Float and Int,
 * where an assignment quantises at once and Store and Load move the value as one 32-bit word.
 * Peers must agree on these results exactly, so the tables dwell on halves, range ends, NaN and
 * values far out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/net/Fields.hpp"
#include "engine/net/Quantise.hpp"

TEST(Quantise, BitsForHoldExactlyTheRange) {
    struct Case {
        uint32_t max;
        int bits;
    };
    // The argument is the largest value, not the number of values: 255 fits in 8 bits while 256
    // needs 9. A range with the single value 0 takes no bits.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{255, 8},
                          Case{256, 9}, Case{0x7FFFFFFF, 31}, Case{0xFFFFFFFF, 32}})
        EXPECT_EQ(net::BitsFor(c.max), c.bits) << c.max;
}

TEST(Quantise, FloatsRoundHalfAwayFromZeroAndClampToTheRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value, accuracy;
        int64_t minStep, maxStep, step;
    };
    // The value is divided by the accuracy, rounded, then held between minStep and maxStep, which
    // count steps and not units. 0.25 / 0.5 is 0.5 and becomes step 1. The 1e300 case is far
    // beyond any 64-bit integer, so the limit has to apply before the conversion to an integer,
    // which would otherwise be undefined.
    const Case cases[] = {
        {0.25, 0.5, -100, 100, 1},    // exactly half a step up: away from zero
        {-0.25, 0.5, -100, 100, -1},  // and down
        {0.2499, 0.5, -100, 100, 0},
        {1.5, 1, -100, 100, 2},
        {-1.5, 1, -100, 100, -2},
        {2.5, 1, -100, 100, 3},     // not to even
        {1000, 1, -100, 100, 100},  // clamped
        {-1000, 1, -100, 100, -100},
        {inf, 1, -100, 100, 100},
        {-inf, 1, -100, 100, -100},
        {std::nan(""), 1, -100, 100, 0},
        {std::nan(""), 1, 5, 100, 5},  // NaN counts as zero, then the range applies
        {1e300, 1e-3, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {100.5, 1, -100, 100, 100},  // rounding would pass the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::QuantiseFloat(c.value, c.accuracy, c.minStep, c.maxStep), c.step)
            << c.value << " / " << c.accuracy;
}

TEST(Quantise, AFloatFieldReadsWhatEveryPeerReads) {
    net::Float speed(-20, 20, 0.01f);
    struct Case {
        float written, read;
    };
    // 1.235 is 123.5 steps and goes up to 124; 20.004 falls back to the end of the range.
    for (const Case& c : {Case{1.234f, 1.23f}, Case{1.235f, 1.24f}, Case{-1.235f, -1.24f}, Case{20.004f, 20},
                          Case{25, 20}, Case{-25, -20}, Case{0.004f, 0}}) {
        speed = c.written;
        EXPECT_FLOAT_EQ(speed, c.read) << c.written;
        // What another peer reads from the words is the same number, to the bit.
        uint32_t word;
        speed.Store(&word);
        net::Float other(-20, 20, 0.01f);
        other.Load(&word);
        // Compares bit patterns because EXPECT_FLOAT_EQ accepts neighbouring floats, and peers
        // that differ even by the last bit would simulate apart.
        EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(other)),
                  std::bit_cast<uint32_t>(static_cast<float>(speed)))
            << c.written;
    }
    EXPECT_EQ(speed.WordMax(), 4000u);
}

TEST(Quantise, AnglesWrapIntoOneTurn) {
    uint32_t steps = net::TurnSteps(0.5f);
    // One turn of 360 degrees in half degrees. The steps run from 0 to 719, and 720 is 0 again.
    ASSERT_EQ(steps, 720u);
    struct Case {
        double degrees;
        uint32_t step;
    };
    // 359.8 is 719.6 steps, which rounds to 720 and wraps to 0. -0.25 also gives 0 and not 719: it
    // is first brought into the turn as 359.75, and 719.5 then rounds up to 720.
    for (const Case& c :
         {Case{0, 0}, Case{0.25, 1}, Case{359.8, 0}, Case{360, 0}, Case{-90, 540}, Case{450, 180},
          Case{-0.2, 0}, Case{-0.25, 0}, Case{720.5, 1}, Case{std::nan(""), 0}})
        EXPECT_EQ(net::QuantiseAngle(c.degrees, 0.5, steps), c.step) << c.degrees;
}

TEST(Quantise, TextIsCutAfterTheLastWholeCharacterThatFits) {
    struct Case {
        std::string text;
        size_t capacity;
        std::string kept;
    };
    // Capacity counts bytes. A bad byte grows to the three bytes of U+FFFD, so with room for 3
    // only the "a" stays, and the cut ends the text there even though "b" alone would fit. Some
    // literals are split because a hex escape takes in every hex digit after it, and "b" is one.
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"a\xC3\xA9", 2, "a"},  // é would be cut in half
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},  // 😀
        {"\xF0\x9F\x98\x80", 3, ""},
        {"a\xFF"
         "b",
         8,
         "a\xEF\xBF\xBD"
         "b"},  // a stray byte becomes U+FFFD
        {"a\xFF"
         "b",
         3, "a"},                                                     // which does not fit
        {"\xC3", 5, "\xEF\xBF\xBD"},                                  // a sequence cut off in the input
        {"\xED\xA0\x80", 9, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::FitUtf8(c.text, c.capacity), c.kept) << c.text << " in " << c.capacity;
}

TEST(Quantise, IntsClampAndTravelAsTheirOffsetFromTheMinimum) {
    net::Int lap(-3, 9);
    EXPECT_EQ(lap, 0) << "starts at 0 when the range holds it";
    net::Int above(5, 7);
    EXPECT_EQ(above, 5) << "or at the nearest end";
    struct Case {
        int64_t written;
        int32_t read;
        uint32_t word;
    };
    // The word is the value minus the minimum: 4 - (-3) = 7. The last case needs the clamp to work
    // on 64 bits, since 1 << 40 cut to 32 bits would be 0 and pass as valid.
    for (const Case& c : {Case{4, 4, 7}, Case{-3, -3, 0}, Case{9, 9, 12}, Case{100, 9, 12}, Case{-100, -3, 0},
                          Case{int64_t{1} << 40, 9, 12}}) {
        lap = c.written;
        uint32_t word;
        lap.Store(&word);
        EXPECT_EQ(lap, c.read) << c.written;
        EXPECT_EQ(word, c.word) << c.written;
    }
    lap = 8;
    // Compound assignment clamps too: 8 + 5 = 13 becomes 9.
    lap += 5;
    EXPECT_EQ(lap, 9);
    // The widest range there is: its offsets fill the whole unsigned word, and the difference of
    // the two ends does not fit in an int32_t.
    net::Int whole(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(whole.WordMax(), 0xFFFFFFFFu);
    whole = std::numeric_limits<int32_t>::min();
    uint32_t word;
    whole.Store(&word);
    EXPECT_EQ(word, 0u);
    whole.Load(&word);
    EXPECT_EQ(whole, std::numeric_limits<int32_t>::min());
}
