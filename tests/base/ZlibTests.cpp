/*
 * Checks packing and unpacking in four stream formats. Each format must give back exactly what it
 * packed, and input that is damaged, of another format or too large must give a named error and no
 * text. The second test cuts, extends and misreads streams made from one repeated text.
 */
#include <gtest/gtest.h>

#include "base/Zlib.hpp"

namespace {
const std::string text(10000, 'x');
// The explicit length of 13 keeps the zero bytes, which would otherwise end the string at its
// first character.
const std::string binary("\x00\xff\x1f\x8b\x08\x00 body\r\n", 13);

// There is no default case, so a compiler can warn when a new format lacks a name.
const char* Name(ZlibFormat format) {
    switch (format) {
        case ZlibFormat::Gzip:
            return "gzip";
        case ZlibFormat::Deflate:
            return "deflate";
        case ZlibFormat::Zlib:
            return "zlib";
        case ZlibFormat::DeflateOrZlib:
            return "deflate or zlib";
    }
    return "?";
}
}  // namespace

TEST(Zlib, RoundTripsEveryFormat) {
    for (ZlibFormat format :
         {ZlibFormat::Gzip, ZlibFormat::Deflate, ZlibFormat::Zlib, ZlibFormat::DeflateOrZlib}) {
        for (const std::string& original : {std::string(), std::string("{\"laps\":3}"), text, binary}) {
            std::string packed = Zlib::Compress(original, format);
            EXPECT_EQ(Zlib::Decompress(packed, format, 1 << 20), original)
                << Name(format) << " of " << original.size();
        }
        // 10000 equal bytes must pack into fewer than 1000. A stream that merely stored them would
        // pass the round trip but fail here.
        EXPECT_LT(Zlib::Compress(text, format).size(), text.size() / 10) << Name(format);
    }
}

// The limit is on the unpacked size and includes its end: 10000 passes, 9999 gives TooLarge.
// Anything but one complete stream of the format asked for is Corrupt, even with a single byte
// after its end.
TEST(Zlib, RefusesWhatIsNotOneWholeStreamWithinTheLimit) {
    const std::string gzip = Zlib::Compress(text, ZlibFormat::Gzip);
    const std::string raw = Zlib::Compress(text, ZlibFormat::Deflate);
    const std::string wrapped = Zlib::Compress(text, ZlibFormat::Zlib);
    struct Case {
        const char* what;
        std::string bytes;
        ZlibFormat format;
        size_t maxSize;
        std::optional<ZlibError> error;  // none: decodes to the text
    };
    // A gzip stream ends with four bytes of checksum and four of length. Cutting four removes the
    // length; replacing eight with zeros damages both.
    const Case cases[] = {
        {"exactly at the limit", gzip, ZlibFormat::Gzip, text.size(), std::nullopt},
        {"a zlib stream read as deflate or zlib", wrapped, ZlibFormat::DeflateOrZlib, 1 << 20, std::nullopt},
        {"a raw stream read as deflate or zlib", raw, ZlibFormat::DeflateOrZlib, 1 << 20, std::nullopt},
        {"one byte over the limit", gzip, ZlibFormat::Gzip, text.size() - 1, ZlibError::TooLarge},
        {"raw, over the limit", raw, ZlibFormat::Deflate, 1000, ZlibError::TooLarge},
        {"empty input", "", ZlibFormat::Gzip, 1 << 20, ZlibError::Corrupt},
        {"empty raw input", "", ZlibFormat::Deflate, 1 << 20, ZlibError::Corrupt},
        {"not compressed at all", "not gzip at all", ZlibFormat::Gzip, 1 << 20, ZlibError::Corrupt},
        {"truncated", gzip.substr(0, gzip.size() / 2), ZlibFormat::Gzip, 1 << 20, ZlibError::Corrupt},
        {"without its trailer", gzip.substr(0, gzip.size() - 4), ZlibFormat::Gzip, 1 << 20,
         ZlibError::Corrupt},
        {"with bytes after the stream", gzip + "x", ZlibFormat::Gzip, 1 << 20, ZlibError::Corrupt},
        {"a damaged checksum", gzip.substr(0, gzip.size() - 8) + std::string(8, '\0'), ZlibFormat::Gzip,
         1 << 20, ZlibError::Corrupt},
        {"gzip read as raw deflate", gzip, ZlibFormat::Deflate, 1 << 20, ZlibError::Corrupt},
        {"a zlib stream read as raw deflate", wrapped, ZlibFormat::Deflate, 1 << 20, ZlibError::Corrupt},
        {"raw deflate read as gzip", raw, ZlibFormat::Gzip, 1 << 20, ZlibError::Corrupt},
        {"gzip read as deflate or zlib", gzip, ZlibFormat::DeflateOrZlib, 1 << 20, ZlibError::Corrupt},
    };
    for (const Case& c : cases) {
        // Starts as the error the row does not expect, so a failure that leaves it unset cannot
        // pass.
        ZlibError error = c.error == ZlibError::TooLarge ? ZlibError::Corrupt : ZlibError::TooLarge;
        std::optional<std::string> decoded = Zlib::Decompress(c.bytes, c.format, c.maxSize, &error);
        // Rows without an error must decode to the full text, so their streams have to be made
        // from it.
        if (!c.error) {
            EXPECT_EQ(decoded, text) << c.what;
            continue;
        }
        EXPECT_FALSE(decoded) << c.what;
        EXPECT_EQ(error, *c.error) << c.what;
    }
}
