/*
 * Feeds literal JSON texts to json::Read and compares either the bound fields or the start or
 * whole of the error message. Sample carries a field for each kind of shape that is bound, with
 * Inner nested in it both as a record and as list elements, so one struct serves nearly all the
 * cases. Successful reads of Sample mostly pass through ReadOk, which reports a failure together
 * with its text. A good result holds a pointer that may itself be null, so the tests check first
 * the result and then the pointer before they look at a field.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/json/Json.hpp"
#include "engine/json/Record.hpp"

namespace {
// The values are neither consecutive nor in order, so a reader that took a member's position for
// its value would fail. The 32-bit base type is also what puts "2147483648" out of range for
// Status further down.
enum class Code : int32_t { Ok = 0, Missing = -404, Poor = -203 };
BOOST_DESCRIBE_ENUM(Code, Ok, Missing, Poor)

struct Inner {
    int32_t Amount = 0;
    json::String Label;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (Amount, Label))

struct Sample {
    bool Flag = false;
    // The default is not zero, so a field that was left alone can be told from one that was reset
    // to zero.
    int32_t Small = 7;
    int64_t Big = 0;
    uint8_t Byte = 0;
    double Ratio = 0;
    Code Status = Code::Ok;
    json::String Text;
    json::List<int32_t> Numbers;
    json::Dictionary<int32_t> Counts;
    json::Record<Inner> Child;
    json::List<Inner> Children;
};
BOOST_DESCRIBE_STRUCT(Sample, (),
                      (Flag, Small, Big, Byte, Ratio, Status, Text, Numbers, Counts, Child, Children))

std::shared_ptr<Sample> ReadOk(const std::string& text) {
    auto result = json::Read<Sample>(text);
    EXPECT_TRUE(result.Ok()) << text << ": " << result.Error();
    // Null comes back both for a failed read and for a good read that found no object, so callers
    // assert the pointer before using it.
    return result.Ok() ? *result : nullptr;
}
}  // namespace

TEST(JsonRead, BindsEveryShapeByExactKey) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a reader that went through double
    // would give ...992. The lowercase "flag" comes after "Flag" and would turn it false if keys
    // were matched without regard to case. "Unknown" has to be skipped together with everything
    // nested in it.
    auto s = ReadOk(R"( { "Flag" : true, "Small": -5, "Big": 9007199254740993, "Byte": 255, "Ratio": 0.25,
        "Status": "Poor", "Text": "a\"b\\c\/d\n\u00e9\ud83d\ude00", "Numbers": [1,2,3], "Counts": {"1003": 2},
        "Child": {"Amount": 4, "Label": "x"}, "Children": [{"Amount": 1}, {"Amount": 2, "Label": null}],
        "flag": false, "Unknown": {"deep": [1, {"x": null}]} } )");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Flag);
    EXPECT_EQ(s->Small, -5);
    EXPECT_EQ(s->Big, 9007199254740993LL);
    EXPECT_EQ(s->Byte, 255);
    EXPECT_DOUBLE_EQ(s->Ratio, 0.25);
    EXPECT_EQ(s->Status, Code::Poor);
    EXPECT_EQ(s->Text, "a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(*s->Numbers, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(*s->Counts, (std::map<std::string, int32_t>{{"1003", 2}}));
    ASSERT_TRUE(s->Child);
    EXPECT_EQ(s->Child->Amount, 4);
    EXPECT_EQ(s->Child->Label, "x");
    ASSERT_EQ(s->Children->size(), 2u);
    EXPECT_EQ((*s->Children)[1].Amount, 2);
    EXPECT_FALSE((*s->Children)[1].Label);
}

TEST(JsonRead, MissingKeysKeepDefaultsAndNullGivesNull) {
    // "Children" is absent while the other four are null; both ways end in an empty pointer. Small
    // is absent too and keeps the 7 from its initializer.
    auto s = ReadOk(R"({"Text": null, "Numbers": null, "Counts": null, "Child": null})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Small, 7);
    EXPECT_FALSE(s->Text);
    EXPECT_FALSE(s->Numbers);
    EXPECT_FALSE(s->Counts);
    EXPECT_FALSE(s->Child);
    EXPECT_FALSE(s->Children);
}

TEST(JsonRead, LastOfRepeatedKeysWinsWhole) {
    // The "Small": 9 sits inside an unknown key, so it must not reach the outer field, which ends
    // at 2. Every other repeat here puts a later value over an earlier one of the same field.
    auto s = ReadOk(R"({"Small": 1, "Text": "first", "Small": 2, "Text": "last",
        "Child": {"Amount": 1, "Label": "x"}, "Unknown": [{"Small": 9}], "Child": {"Amount": 2},
        "Numbers": [1, 2, 3], "Numbers": [4], "Counts": {"a": 1, "a": 2, "b": 3}, "Counts": {"c": 4},
        "Children": [{"Amount": 5, "Label": "y"}], "Children": null})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Small, 2);
    EXPECT_EQ(s->Text, "last");
    EXPECT_EQ(s->Child->Amount, 2);
    EXPECT_FALSE(s->Child->Label) << "the later record replaces the earlier one, it is not merged";
    EXPECT_EQ(*s->Numbers, std::vector<int32_t>{4});
    // The first "Counts" object is dropped as a whole, so neither "a" nor "b" survives beside "c".
    EXPECT_EQ(*s->Counts, (std::map<std::string, int32_t>{{"c", 4}}));
    // A later null counts as the last value too and clears the list that was already read.
    EXPECT_FALSE(s->Children);

    // Within a single dictionary a repeated key replaces only its own entry: "a" goes from 1 to 3
    // while "b" stays. The root may also be a plain map and not only a described struct.
    auto counts = json::Read<std::map<std::string, int32_t>>(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(counts.Ok());
    EXPECT_EQ(**counts, (std::map<std::string, int32_t>{{"a", 3}, {"b", 2}}));
}

TEST(JsonRead, LongTextsKeysAndNumbersArriveWhole) {
    // Both strings grow in step: text holds the bytes expected after decoding, escaped holds their
    // JSON spelling. After 3000 rounds text has 43890 bytes, which is 11 per line plus 10890
    // digits.
    std::string text, escaped;
    for (int i = 0; i < 3000; ++i) {
        text += "line \"" + std::to_string(i) + "\" \xC3\xA9\n";
        escaped += "line \\\"" + std::to_string(i) + "\\\" \\u00e9\\n";
    }
    std::string key(5000, 'k');
    // The long key stands where it is skipped, at the top and one level down, and the map read
    // below uses it as a key that is kept. The spaces before Big and the 500 decimals of Ratio
    // stretch the text around and inside numbers as well.
    auto s = ReadOk("{\"" + key + "\": {\"" + key + "\": [1]}, \"Text\": \"" + escaped +
                    "\", \"Big\": " + std::string(200, ' ') + "-9223372036854775808, \"Ratio\": 0." +
                    std::string(500, '5') + "}");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Text, text);
    // The magnitude is one more than the largest int64_t, so reading the digits as a positive
    // number and then negating it would overflow.
    EXPECT_EQ(s->Big, std::numeric_limits<int64_t>::min());
    EXPECT_NEAR(s->Ratio, 5.0 / 9, 1e-12);

    auto map = json::Read<std::map<std::string, std::string>>("{\"" + key + "\": \"" + escaped + "\"}");
    ASSERT_TRUE(map.Ok()) << map.Error();
    EXPECT_EQ((**map).at(key), text);
}

TEST(JsonRead, EnumerationsByNameOrNumberQuotedOrNot) {
    struct Case {
        const char* value;
        Code expected;
    };
    // 17 belongs to no member and is still accepted, quoted or not: numbers are checked for range
    // and not for membership. Quoted digits are read as a number, so "-203" gives Poor.
    for (const Case& c : {Case{R"("Ok")", Code::Ok}, Case{"0", Code::Ok}, Case{R"("0")", Code::Ok},
                          Case{R"("Missing")", Code::Missing}, Case{"-404", Code::Missing},
                          Case{R"("-203")", Code::Poor}, Case{"17", Code(17)}, Case{R"("17")", Code(17)}}) {
        auto s = ReadOk(std::string(R"({"Status":)") + c.value + "}");
        ASSERT_TRUE(s) << c.value;
        EXPECT_EQ(s->Status, c.expected) << c.value;
    }
}

TEST(JsonRead, TextsThatHoldNoObjectGiveNoRecord) {
    // Blank text and valid JSON with another kind of root are no errors; they give a good result
    // around a null pointer. The object inside "[{}]" is not picked out of its array.
    for (const char* text : {"", "   \n", "null", "[]", "[{}]", "42", R"("text")", "true"}) {
        auto result = json::Read<Sample>(text);
        ASSERT_TRUE(result.Ok()) << text << ": " << result.Error();
        EXPECT_FALSE(*result) << text;
    }
}

TEST(JsonRead, EachMismatchFailsNamingTheFieldAndWhy) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Messages start with the path to the value: a dot before a nested key, as in Counts.1003, and
    // a zero-based index in brackets, as in Numbers[1]. Range cases sit one step past the limit,
    // such as 2147483648 for int32_t and 256 for uint8_t. 1e2 is refused although it equals 100,
    // since an integer must be spelled without fraction or exponent. Enumeration names are matched
    // with their case, so "ok" is unknown.
    for (const Case& c : {
             Case{R"({"Flag": 1})", "Flag: expected true or false, got an integer 1"},
             Case{R"({"Flag": "true"})", "Flag: expected true or false, got a string \"true\""},
             Case{R"({"Small": "5"})", "Small: expected an integer, got a string \"5\""},
             Case{R"({"Small": 1.5})", "Small: expected an integer, got a number 1.5"},
             Case{R"({"Small": 1e2})", "Small: expected an integer, got a number 1e2"},
             Case{R"({"Small": 2147483648})", "Small: the number 2147483648 is out of range"},
             Case{R"({"Small": -2147483649})", "Small: the number -2147483649 is out of range"},
             Case{R"({"Big": 9223372036854775808})", "Big: the number 9223372036854775808 is out of range"},
             Case{R"({"Big": 123456789012345678901234567890})",
                  "Big: the number 123456789012345678901234567890 is out of range"},
             Case{R"({"Byte": 256})", "Byte: the number 256 is out of range"},
             Case{R"({"Byte": -1})", "Byte: the number -1 is out of range"},
             Case{R"({"Status": "ok"})", "Status: unknown name \"ok\""},
             Case{R"({"Status": "2147483648"})", "Status: the number 2147483648 is out of range"},
             Case{R"({"Status": true})", "Status: expected a member name or number, got a boolean true"},
             Case{R"({"Text": 5})", "Text: expected a string, got an integer 5"},
             Case{R"({"Numbers": {"a": 1}})", "Numbers: expected an array, got an object"},
             Case{R"({"Numbers": [1, "2"]})", "Numbers[1]: expected an integer, got a string \"2\""},
             Case{R"({"Counts": [1]})", "Counts: expected an object, got an array"},
             Case{R"({"Counts": {"1003": true}})", "Counts.1003: expected an integer, got a boolean true"},
             Case{R"({"Child": 3})", "Child: expected an object, got an integer 3"},
             Case{R"({"Child": {"Label": []}})", "Child.Label: expected a string, got an array"},
             Case{R"({"Children": [{}, {"Amount": null}]})",
                  "Children[1].Amount: expected an integer, got null"},
         }) {
        auto result = json::Read<Sample>(c.text);
        ASSERT_FALSE(result.Ok()) << c.text;
        EXPECT_EQ(result.Error(), c.reason) << c.text;
    }
}

TEST(JsonRead, MalformedTextFailsWithAReasonAndNeverCrashes) {
    std::string deep(200, '[');
    // Deep nesting under a key nobody reads is held to the same limit.
    std::string deepRecord = R"({"Unknown": )" + std::string(100, '[') + std::string(100, ']') + "}";
    struct Case {
        std::string text;
        const char* starts;
    };
    // Byte positions count from zero. {"Text": " takes bytes 0 to 9, so the bad byte after it is
    // at 10. In deep, 64 brackets fill bytes 0 to 63 and the next one, at 64, is refused. In
    // deepRecord the object uses one level and its first 12 bytes, so 63 brackets fit at 12 to 74
    // and the one at 75 fails.
    for (const Case& c : {
             Case{R"({"Small": 1)", "invalid JSON at byte"},
             Case{R"({"Small": })", "invalid JSON at byte"},
             Case{R"({"Small": 1} trailing)", "invalid JSON at byte"},
             Case{R"({"Small": 01})", "invalid JSON at byte"},
             Case{R"({'Small': 1})", "invalid JSON at byte"},
             Case{R"({"Text": "\x"})", "invalid JSON at byte"},
             Case{"{\"Text\": \"a\x01\"}", "invalid JSON at byte"},
             Case{"{\"Text\": \"\xC3\"}", "invalid JSON: invalid UTF-8 at byte 10"},
             Case{"{\"Text\": \"\xED\xA0\x80\"}", "invalid JSON: invalid UTF-8 at byte 10"},
             Case{"{\"Text\": \"\xFF\"}", "invalid JSON: invalid UTF-8 at byte 10"},
             Case{deep, "invalid JSON at byte 64: too deep"},
             Case{deepRecord, "invalid JSON at byte 75: too deep"},
         }) {
        auto result = json::Read<Sample>(c.text);
        ASSERT_FALSE(result.Ok()) << c.text;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test; the rest of the message is left open.
        EXPECT_EQ(result.Error().rfind(c.starts, 0), 0u) << c.text << " -> " << result.Error();
    }
}

TEST(JsonRead, NestingUpToTheLimitReads) {
    using Deep = std::vector<std::vector<std::vector<int32_t>>>;
    auto result = json::Read<Deep>("[[[1,2]],[[3]]]");
    ASSERT_TRUE(result.Ok()) << result.Error();
    EXPECT_EQ((**result)[1][0][0], 3);
    // Exactly MaxDepth levels must still parse. That shows in the kind of error: it names a path
    // in the type, where the fourth bracket stands in place of an int32_t, and not a byte that is
    // too deep.
    std::string limit = std::string(json::MaxDepth, '[') + std::string(json::MaxDepth, ']');
    EXPECT_FALSE(json::Read<Deep>(limit).Ok());  // parses, but deeper than the type
    EXPECT_EQ(json::Read<Deep>(limit).Error().rfind("[0][0][0]", 0), 0u) << json::Read<Deep>(limit).Error();
}
