/*
 * Table tests for reading a three-part version from text, and for comparing, printing and packing
 * it. A row gives the input and the full expected outcome, and the text is attached to each check
 * so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "game/core/Version.hpp"

TEST(VersionParse, KeepsPartsParsedBeforeAFailingPiece) {
    struct Case {
        const char* text;
        bool ok;
        int major, minor, patch;
    };
    for (const Case& c :
         {Case{"1.2.3", true, 1, 2, 3}, Case{"0.0.0", true, 0, 0, 0}, Case{" 1 .+2\t. -3 ", true, 1, 2, -3},
          Case{"2147483647.0.-2147483648", true, 2147483647, 0, -2147483648}, Case{"1.x.3", false, 1, 0, 0},
          Case{"1..3", false, 1, 0, 0}, Case{"1.2.x", false, 1, 2, 0}, Case{"1.2.3.4", false, 0, 0, 0},
          Case{"1.2.3.", false, 0, 0, 0}, Case{"1.2", false, 0, 0, 0}, Case{"", false, 0, 0, 0},
          Case{"..", false, 0, 0, 0}, Case{"1.2.3a", false, 1, 2, 0}, Case{"1.2147483648.0", false, 1, 0, 0},
          Case{"1.+.0", false, 1, 0, 0}, Case{"1.2 3.0", false, 1, 0, 0}}) {
        Version v;
        v.Major = v.Minor = v.Patch = 9;
        EXPECT_EQ(v.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(std::tie(v.Major, v.Minor, v.Patch), std::tie(c.major, c.minor, c.patch)) << c.text;
    }
}

TEST(VersionCompare, LessAndEqualDecideByTheFirstDifferingPart) {
    auto make = [](int a, int b, int c) {
        Version v;
        v.Major = a, v.Minor = b, v.Patch = c;
        return v;
    };
    struct Case {
        Version a, b;
        bool less, equal;
    };
    for (const Case& c :
         {Case{make(1, 2, 3), make(1, 2, 3), false, true}, Case{make(1, 2, 2), make(1, 2, 3), true, false},
          Case{make(1, 1, 9), make(1, 2, 0), true, false}, Case{make(0, 9, 9), make(1, 0, 0), true, false},
          Case{make(2, 0, 0), make(1, 9, 9), false, false},
          Case{make(1, 3, 0), make(1, 2, 9), false, false}}) {
        EXPECT_EQ(c.a.Less(c.b), c.less) << c.a.ToString() << " < " << c.b.ToString();
        EXPECT_EQ(c.a.Equal(c.b), c.equal) << c.a.ToString() << " == " << c.b.ToString();
    }
    Version v = make(1, 2, 3);
    EXPECT_FALSE(v.Less(nullptr));
    EXPECT_FALSE(v.Equal(nullptr));
    EXPECT_EQ(v.ToString(), "1.2.3");
    EXPECT_EQ(v.ConvertToLong(), 1002003);
    // Packing is Major * 1000000 + Minor * 1000 + Patch, so 1.2.3 gives 1002003. The largest int
    // as Major needs 64-bit arithmetic.
    EXPECT_EQ(make(2147483647, 999, 999).ConvertToLong(), 2147483647999999LL);
}
