/*
 * Checks Base64 encoding in the standard and URL alphabets, and the one decoder that reads both.
 */
#include <gtest/gtest.h>

#include "base/Base64.hpp"

// The byte ff yields digit 63, the slash or underscore. Padding may be missing when decoding, but
// not misplaced or in excess.
TEST(Base64, EncodesAndAcceptsBothAlphabets) {
    EXPECT_EQ(Base64::Encode(std::string("\x01\x02\x03\xff", 4)), "AQID/w==");
    EXPECT_EQ(Base64::EncodeUrl(std::string("\x01\x02\x03\xff", 4)), "AQID_w");
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    for (const Case& c : {Case{"AQID/w==", std::string("\x01\x02\x03\xff", 4)},
                          Case{"AQID_w", std::string("\x01\x02\x03\xff", 4)},
                          Case{"eyJ4IjoxLjUsInkiOi0yfQ==", std::string(R"({"x":1.5,"y":-2})")},
                          Case{"", std::string()}, Case{"A", std::nullopt}, Case{"AQ=D", std::nullopt},
                          Case{"AQI===", std::nullopt}, Case{"AQ*D", std::nullopt}}) {
        EXPECT_EQ(Base64::Decode(c.text), c.bytes) << c.text;
    }
}
