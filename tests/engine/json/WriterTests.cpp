/*
 * Checks the exact text that json::Write produces, and that json::Read takes it back unchanged.
 * Everything has a field for each kind of value, so a single struct shows field order, omitted
 * nulls and nesting. Escaping is tested on bare strings, each compared with its full quoted form.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/json/Json.hpp"
#include "engine/json/Record.hpp"

namespace {
enum class Store : int32_t { GOOGLE_PLAY = 0, CAFE_BAZAAR = 1 };
BOOST_DESCRIBE_ENUM(Store, GOOGLE_PLAY, CAFE_BAZAAR)

struct Leaf {
    int32_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(Leaf, (), (Amount))

struct Everything {
    Store Where = Store::GOOGLE_PLAY;
    json::String Name;
    bool On = false;
    int32_t Small = 0;
    int64_t Big = 0;
    json::List<int32_t> Numbers;
    json::Dictionary<int32_t> Counts;
    json::Record<Leaf> Child;
    json::List<Leaf> Children;
    double Ratio = 0;
};
// The order of this list is the order of the written fields, so Ratio comes last, after Children.
BOOST_DESCRIBE_STRUCT(Everything, (), (Where, Name, On, Small, Big, Numbers, Counts, Child, Children, Ratio))
}  // namespace

TEST(JsonWrite, FieldsInOrderWithoutWhiteSpaceAndNullsLeftOut) {
    Everything e;
    // Only null pointers are left out: zeros and false are written, so the reader on the other
    // side sees them explicitly.
    EXPECT_EQ(json::Write(e), R"({"Where":"GOOGLE_PLAY","On":false,"Small":0,"Big":0,"Ratio":0})");

    e.Where = Store::CAFE_BAZAAR;
    e.Name = "n";
    e.On = true;
    e.Small = std::numeric_limits<int32_t>::min();
    e.Big = std::numeric_limits<int64_t>::max();
    e.Numbers = json::MakeList<int32_t>({1, 2, 3});
    // The entries go in as b, a and come out as a, b, because the dictionary keeps its keys
    // sorted.
    e.Counts = json::MakeDictionary<int32_t>({{"b", 2}, {"a", 1}});
    e.Child = std::make_shared<Leaf>(Leaf{5});
    e.Children = json::MakeList<Leaf>({Leaf{1}, Leaf{2}});
    e.Ratio = 0.5;
    EXPECT_EQ(
        json::Write(e),
        R"({"Where":"CAFE_BAZAAR","Name":"n","On":true,"Small":-2147483648,"Big":9223372036854775807,)"
        R"("Numbers":[1,2,3],"Counts":{"a":1,"b":2},"Child":{"Amount":5},"Children":[{"Amount":1},{"Amount":2}],)"
        R"("Ratio":0.5})");

    // An empty list is not a null one, so the key stays and is written as [].
    e.Numbers = json::MakeList<int32_t>();
    e.Where = Store(7);  // no member name: its number
    EXPECT_NE(json::Write(e).find(R"("Where":7,)"), std::string::npos);
    EXPECT_NE(json::Write(e).find(R"("Numbers":[],)"), std::string::npos);
}

TEST(JsonWrite, EscapesExactlyTheListedCharacters) {
    struct Case {
        std::string text;
        std::string written;
    };
    for (const Case& c : {
             Case{"plain", R"("plain")"},
             Case{"q\"b\\", R"("q\"b\\")"},
             Case{"\n\r\t\b\f", R"("\n\r\t\b\f")"},
             Case{std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001F")"},
             Case{"/<>&\x7f", "\"/<>&\x7f\""},
             Case{"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
             Case{"<sprite name=\"gem\">", R"("<sprite name=\"gem\">")"},
             // Bytes that are not UTF-8 become U+FFFD so the peer always gets valid JSON.
             Case{"a\xFF"
                  "b\xC3",
                  "\"a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD\""},
             Case{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
         }) {
        EXPECT_EQ(json::Write(c.text), c.written) << c.text;
    }
}

TEST(JsonWrite, WhatItWritesReadsBack) {
    Everything e;
    e.Where = Store::CAFE_BAZAAR;
    // The length 16 counts bytes, with the last letter taking two; it has to change along with the
    // literal.
    e.Name = std::string("line\nquote\" \x01 \xC3\xA9", 16);
    e.Small = -7;
    e.Big = std::numeric_limits<int64_t>::min();
    e.Numbers = json::MakeList<int32_t>({0, -1});
    e.Counts = json::MakeDictionary<int32_t>({{"k\"ey", 3}});
    e.Child = std::make_shared<Leaf>(Leaf{9});
    e.Children = json::MakeList<Leaf>({Leaf{4}});
    // One third has no finite decimal form, so the exact comparison below holds only if enough
    // digits are written to restore the same double.
    e.Ratio = 1.0 / 3;
    std::string text = json::Write(e);
    auto back = json::Read<Everything>(text);
    ASSERT_TRUE(back.Ok()) << back.Error();
    // Writing the copy again compares all the fields at once, nested ones included, without
    // needing an equality operator on the structs.
    EXPECT_EQ(json::Write(**back), text);
    EXPECT_EQ((*back)->Name, e.Name);
    EXPECT_EQ((*back)->Ratio, e.Ratio);
}
