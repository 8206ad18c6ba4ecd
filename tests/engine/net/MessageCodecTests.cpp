/*
 * Checks the wire codec in both directions: sample messages must come back unchanged from an
 * encode and a decode, and malformed bytes must be refused with an exact text. Malformed packets
 * are written bit by bit through WithType, which puts the type in front of whatever fields a case
 * supplies, and then go to Decode or HelloProtocol. A last test fills messages to their limits to
 * show that they still fit into one packet. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/net/BitWriter.hpp"
#include "engine/net/MessageCodec.hpp"
#include "tests/engine/net/SampleMessages.hpp"

namespace {
// Gives the type's number, not a word, so a failure shows the same number that the message's first
// byte carries.
std::string NameOf(const net::Message& message) {
    return std::to_string(static_cast<int>(net::TypeOf(message)));
}

// The type takes the first 8 bits and the callback writes straight after it. Nothing here checks
// the fields, which is what lets a case write values that Decode has to refuse.
std::vector<uint8_t> WithType(net::MessageType type, const std::function<void(net::BitWriter&)>& fields) {
    net::BitWriter out;
    out.Write(static_cast<uint8_t>(type), 8);
    fields(out);
    return out.Take();
}
}  // namespace

TEST(MessageCodec, EveryMessageReadsBackAsWritten) {
    for (const net::Message& message : SampleMessages()) {
        auto bytes = net::Encode(message);
        EXPECT_LE(bytes.size(), net::MaxMessageBytes);
        auto decoded = net::Decode(bytes);
        // This must be an ASSERT: the next line dereferences the result, which holds a message
        // only when decoding succeeded.
        ASSERT_TRUE(decoded.Ok()) << "type " << NameOf(message) << ": " << decoded.Error();
        EXPECT_TRUE(*decoded == message) << "type " << NameOf(message);
    }
}

// A message of n bytes is tried at each length from 0 to n - 1. For these to fail, no sample may
// end in a part that the decoder treats as optional.
TEST(MessageCodec, EveryCutAndEveryExtraByteIsRefused) {
    for (const net::Message& message : SampleMessages()) {
        auto bytes = net::Encode(message);
        for (size_t length = 0; length < bytes.size(); ++length) {
            auto decoded = net::Decode(std::span(bytes.data(), length));
            EXPECT_FALSE(decoded.Ok()) << "type " << NameOf(message) << " cut to " << length;
            EXPECT_FALSE(decoded.Error().empty());
        }
        // The extra byte is zero on purpose: a whole byte too many is refused even when it looks
        // like padding.
        bytes.push_back(0);
        auto decoded = net::Decode(bytes);
        EXPECT_FALSE(decoded.Ok()) << "type " << NameOf(message);
        EXPECT_NE(decoded.Error().find("bytes after the message"), std::string::npos) << decoded.Error();
    }
}

// The errors are compared as whole strings, so a reworded refusal in the codec fails here. Fields
// are written in wire order, with acceptable values up to the bad one; otherwise decoding would
// stop at an earlier field and report that instead.
TEST(MessageCodec, RefusalsNameTheMessageTheFieldAndWhy) {
    using net::MessageType;
    // Writes a text as the wire has it, a varint length and then the bytes. The length counts
    // bytes, not characters, and neither capacity nor encoding is checked.
    auto text = [](net::BitWriter& out, std::string_view s) {
        out.WriteVarint(s.size());
        for (char c : s) out.Write(static_cast<uint8_t>(c), 8);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"nothing", {}, "an empty message"},
        {"an unknown type", {99}, "message: no message of type 99"},
        {"an enumeration without a name",
         WithType(MessageType::Leave, [](net::BitWriter& out) { out.Write(9, 8); }),
         "Leave.Reason: no value 9"},
        {"a text past its capacity",
         WithType(MessageType::Denied,
                  [&](net::BitWriter& out) {
                      // An acceptable first byte lets the decoder get as far as Detail.
                      out.Write(1, 8);
                      text(out, std::string(129, 'x'));
                  }),
         "Denied.Detail: 129 bytes is more than 128"},
        {"a text that is not UTF-8",
         WithType(MessageType::Denied,
                  [&](net::BitWriter& out) {
                      out.Write(1, 8);
                      // 0xC3 opens a two-byte UTF-8 sequence, and the text ends before its second
                      // byte.
                      text(out, "a\xC3");
                  }),
         "Denied.Detail: not UTF-8"},
        {"a length longer than what follows",
         WithType(MessageType::Denied,
                  [&](net::BitWriter& out) {
                      out.Write(1, 8);
                      // 100 is within the capacity of 128, so the refusal is about the missing
                      // bytes and not about the length itself.
                      out.WriteVarint(100);
                      out.Write('a', 8);
                  }),
         "Denied.Detail: truncated"},
        {"a list past its capacity",
         WithType(MessageType::JoinReply,
                  [](net::BitWriter& out) {
                      out.Write(1, 8);
                      out.Write(1, 8);
                      // No items follow the count. The expected error is about capacity and not
                      // truncation, so the count has to be checked before the first item is read.
                      out.WriteVarint(5);
                  }),
         "JoinReply.Players: 5 items is more than 4"},
        {"a bad item deep in a list",
         WithType(MessageType::JoinReply,
                  [&](net::BitWriter& out) {
                      out.Write(1, 8);
                      out.Write(1, 8);
                      // Two items follow: player 1 with a good text, then player 2 with 0xFF, a
                      // byte UTF-8 never uses. The error counts items from zero, hence Players[1].
                      out.WriteVarint(2);
                      out.Write(1, 8);
                      text(out, "a");
                      out.Write(2, 8);
                      text(out, "\xFF");
                  }),
         "JoinReply.Players[1].UserId: not UTF-8"},
        {"no player index",
         WithType(MessageType::PlayerLeft,
                  [](net::BitWriter& out) {
                      out.Write(0, 8);
                      out.Write(1, 8);
                  }),
         "PlayerLeft: no player index"},
        {"a player past the session's four",
         WithType(MessageType::MasterChanged, [](net::BitWriter& out) { out.Write(5, 8); }),
         "MasterChanged: no player index"},
        {"an object id of nobody",
         WithType(MessageType::Despawn,
                  [](net::BitWriter& out) {
                      // An object id is three bits of player and a varint counter. Player 0 alone
                      // would be fine, as scene objects have it; the counter of 0 is what is
                      // refused.
                      out.Write(0, 3);
                      out.WriteVarint(0);
                  }),
         "Despawn.Object: an object id with a counter out of range"},
        {"unknown object flags",
         WithType(MessageType::Spawn,
                  [](net::BitWriter& out) {
                      net::ObjectId::Spawned(1, 1).WireWrite(out);
                      out.Write(1, 32);
                      out.Write(8, 8);  // no such flag
                      out.Write(1, 8);
                      out.Write(1, 16);
                      out.Write(1, 8);
                      out.Write(0, 32);
                      out.WriteVarint(0);  // no fields
                  }),
         "Spawn: unknown flags"},
        {"spawned fields past their layout",
         WithType(MessageType::Spawn,
                  [](net::BitWriter& out) {
                      net::ObjectId::Spawned(1, 1).WireWrite(out);
                      out.Write(1, 32);
                      out.Write(0, 8);
                      out.Write(1, 8);
                      out.Write(1, 16);
                      out.Write(1, 8);
                      out.Write(0, 32);
                      out.WriteVarint(1);  // one field
                      out.WriteBool(false);
                      out.WriteVarint(1);  // of one word
                      out.WriteVarint(2);  // holding 0..2
                      // A largest value of 2 takes two bits, and two bits can also hold 3, so the
                      // decoder has to compare the value with the layout after reading it.
                      out.Write(3, 2);     // 3
                  }),
         "Spawn.Fields: truncated or a value the layout does not allow"},
        {"a hello of another protocol version",
         WithType(MessageType::Hello,
                  [](net::BitWriter& out) {
                      // The version is judged before the rest of the hello is read, so the error
                      // names the version and not the odd byte behind it.
                      out.Write(net::ProtocolVersion + 1, 16);
                      out.Write(0xFF, 8);  // whatever that version has next
                  }),
         "Hello: protocol version 2, this side speaks 1"},
        {"a hello without a session name",
         WithType(MessageType::Hello,
                  [&](net::BitWriter& out) {
                      out.Write(net::ProtocolVersion, 16);
                      text(out, "0.1.0");
                      out.Write64(1);
                      // An empty text is well formed on the wire. The refusal comes from a rule of
                      // the hello itself, so the error has no field path.
                      text(out, "");
                      text(out, "token");
                      out.WriteBool(false);
                      out.Write(60, 16);
                  }),
         "Hello: no session name"},
        {"a scene below none",
         WithType(MessageType::SceneChange,
                  [](net::BitWriter& out) {
                      // -1 is allowed and means that no scene is set, which makes -2 the first
                      // value out of range.
                      out.Write(static_cast<uint32_t>(-2), 32);
                      out.Write(0, 32);
                  }),
         "SceneChange: a scene below -1"},
        {"padding bits that are set",
         WithType(MessageType::SceneReady,
                  [](net::BitWriter& out) {
                      out.Write(1, 32);
                      // This single set bit lies behind the last field, where only zero bits may
                      // fill up the byte.
                      out.Write(1, 1);
                  }),
         "SceneReady: bytes after the message"},
    };
    for (const Case& c : cases) {
        auto decoded = net::Decode(c.bytes);
        EXPECT_FALSE(decoded.Ok()) << c.what;
        EXPECT_EQ(decoded.Error(), c.error) << c.what;
    }
    // The size is checked before the content: the zeros are never looked at as a type, and the
    // error gives 1201, one more than the limit of 1200.
    std::vector<uint8_t> huge(net::MaxMessageBytes + 1, 0);
    EXPECT_EQ(net::Decode(huge).Error(), "1201 bytes is more than a message");
}

TEST(MessageCodec, AHelloSaysItsVersionEvenWhenTheRestIsForeign) {
    // Only the type and the 16-bit version are present. Decode would refuse this, but
    // HelloProtocol needs no more to tell which version the other side speaks.
    auto foreign = WithType(net::MessageType::Hello, [](net::BitWriter& out) { out.Write(7, 16); });
    EXPECT_EQ(net::HelloProtocol(foreign), 7);
    EXPECT_EQ(net::HelloProtocol(net::Encode(net::Leave{})), std::nullopt) << "not a hello";
    EXPECT_EQ(net::HelloProtocol(std::vector<uint8_t>{1, 7}), std::nullopt) << "cut short";
}

TEST(MessageCodec, TheLargestMessagesStillFit) {
    // The biggest object layout the relay accepts, with every word at its largest.
    net::Spawn spawn;
    spawn.Object = net::ObjectId::Spawned(4, net::ObjectId::MaxCounter);
    spawn.Template = 0xFFFFFFFF;
    // All fields but one get a single word, and the last field takes every word that is left. That
    // way the layout reaches its field limit and its word limit together.
    for (size_t f = 0; f + 1 < net::Layout::MaxFields; ++f) {
        uint32_t max = 0xFFFFFFFF;
        ASSERT_TRUE(spawn.Fields.layout.AddWords({&max, 1}));
    }
    // WordCount is read after the loop, when it already includes the single-word fields, so the
    // total comes to exactly MaxWords.
    std::vector<uint32_t> rest(net::Layout::MaxWords - spawn.Fields.layout.WordCount(), 0xFFFFFFFF);
    ASSERT_TRUE(spawn.Fields.layout.AddWords(rest));
    spawn.Fields.words.assign(net::Layout::MaxWords, 0xFFFFFFFF);
    auto bytes = net::Encode(spawn);
    EXPECT_LE(bytes.size(), net::MaxMessageBytes);
    EXPECT_TRUE(net::Decode(bytes).Ok());

    // The three texts add up to 32 + 64 + 1024 = 1120 bytes, which leaves 80 of the 1200 for the
    // type, the lengths and the other fields.
    net::Hello hello;
    hello.ApplicationVersion = std::string(32, 'v');
    hello.SessionName = std::string(64, 's');
    hello.Credential = std::string(1024, 'c');
    EXPECT_LE(net::Encode(hello).size(), net::MaxMessageBytes);
}
