/*
 * Turns a Message into bytes and back by walking the described members of each struct at compile
 * time, so the order of description is the wire order. WriteValue and ReadValue branch on the same
 * shapes and have to change together. Encode writes the type byte and then the fields; Decode
 * reads that byte, settles the version of a Hello, and lets ReadMessage pick the variant
 * alternative whose Type matches. A ReadContext goes through all the reading calls, holding the
 * reader, the path to the current field and the first failure.
 */
#include "engine/net/MessageCodec.hpp"

#include <fmt/format.h>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/json/Utf8.hpp"
#include "engine/net/BitReader.hpp"
#include "engine/net/BitWriter.hpp"

namespace net {
namespace {
template <class T>
struct IsText : std::false_type {};
template <size_t N>
struct IsText<Text<N>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T, size_t N>
struct IsList<List<T, N>> : std::true_type {};

// A type with both functions takes over its own encoding, and its members are not walked.
template <class T>
concept WireType = requires(const T& value, T& target, BitWriter& out, BitReader& in) {
    value.WireWrite(out);
    { target.WireRead(in) } -> std::same_as<const char*>;
};

// Invalid gives null for a good value or the reason it is refused; ReadFields asks once all the
// members are read.
template <class T>
concept Checked = requires(const T& value) {
    { value.Invalid() } -> std::same_as<const char*>;
};

// Inherited members are left out: Boost.Describe lists them only when mod_inherited is given.
template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr int WidthOf() {
    return static_cast<int>(sizeof(T) * 8);
}

template <class T>
void WriteValue(BitWriter& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out.WriteBool(value);
    } else if constexpr (std::is_enum_v<T>) {
        WriteValue(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        out.Write64(value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        // The cast keeps the bit pattern, so -1 goes out as 0xFFFFFFFF and ReadValue casts it
        // back.
        out.Write(static_cast<uint32_t>(value), 32);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        static_assert(sizeof(T) <= 4);
        out.Write(value, WidthOf<T>());
    } else if constexpr (IsText<T>::value) {
        // The reader refuses a longer text, so the sender has to keep to the limit; the same holds
        // for lists.
        assert(value.size() <= T::MaxBytes);
        out.WriteVarint(value.size());
        out.WriteBytes(std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
    } else if constexpr (IsList<T>::value) {
        assert(value.size() <= T::MaxCount);
        out.WriteVarint(value.size());
        for (const auto& item : value) WriteValue(out, item);
    } else if constexpr (WireType<T>) {
        value.WireWrite(out);
    } else {
        static_assert(boost::describe::has_describe_members<T>::value,
                      "a message field of a shape the codec lacks");
        boost::mp11::mp_for_each<Members<T>>([&](auto member) { WriteValue(out, value.*member.pointer); });
    }
}

// Reading keeps the path to the field it is in, for the reason of a failure.
struct ReadContext {
    BitReader& in;
    std::string path;
    std::string error;

    bool Fail(std::string_view why) {
        // Keeps the first reason, which has the most exact path, should an outer call fail again.
        if (error.empty()) error = path + ": " + std::string(why);
        in.Fail();
        return false;
    }
    bool Truncated() { return Fail("truncated"); }
};

template <class T>
bool ReadValue(ReadContext& c, T& value);

template <class T>
bool ReadFields(ReadContext& c, T& value) {
    bool ok = true;
    boost::mp11::mp_for_each<Members<T>>([&](auto member) {
        // mp_for_each cannot be left early, so after a failure the remaining members are skipped
        // one by one.
        if (!ok) return;
        size_t length = c.path.size();
        c.path += '.';
        c.path += member.name;
        ok = ReadValue(c, value.*member.pointer);
        // Trimmed on failure too, as Fail has already copied the path. "Hello.SessionName" goes
        // back to "Hello", which is then the path Invalid's reason gets.
        c.path.resize(length);
    });
    if (!ok) return false;
    if constexpr (Checked<T>) {
        if (const char* why = value.Invalid()) return c.Fail(why);
    }
    return true;
}

template <class T>
bool ReadValue(ReadContext& c, T& value) {
    BitReader& in = c.in;
    if constexpr (std::is_same_v<T, bool>) {
        value = in.ReadBool();
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw{};
        if (!ReadValue(c, raw)) return false;
        bool named = false;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>(
            [&](auto e) { named = named || static_cast<std::underlying_type_t<T>>(e.value) == raw; });
        // Refused before the cast below, so a decoded enumeration holds a value that has a name.
        if (!named) return c.Fail(fmt::format("no value {}", static_cast<uint64_t>(raw)));
        value = static_cast<T>(raw);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        value = in.Read64();
    } else if constexpr (std::is_same_v<T, int32_t>) {
        value = static_cast<int32_t>(in.Read(32));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        value = static_cast<T>(in.Read(WidthOf<T>()));
    } else if constexpr (IsText<T>::value) {
        uint64_t length = in.ReadVarint();
        if (in.Failed()) return c.Truncated();
        // Comes before the next line so that length * 8 works on a bounded number; that line in
        // turn refuses a length the input cannot hold before memory is set aside for it.
        if (length > T::MaxBytes) return c.Fail(fmt::format("{} bytes is more than {}", length, T::MaxBytes));
        if (length * 8 > in.BitsLeft()) return c.Truncated();
        value.assign(length, '\0');
        in.ReadBytes(std::span(reinterpret_cast<uint8_t*>(value.data()), value.size()));
        if (json::InvalidUtf8At(value) != std::string::npos) return c.Fail("not UTF-8");
    } else if constexpr (IsList<T>::value) {
        uint64_t count = in.ReadVarint();
        if (in.Failed()) return c.Truncated();
        // Bounds the allocation below, which is made before any item is read.
        if (count > T::MaxCount) return c.Fail(fmt::format("{} items is more than {}", count, T::MaxCount));
        value.assign(count, typename T::value_type());
        for (size_t i = 0; i < count; ++i) {
            size_t length = c.path.size();
            // Gives an item's failure its place, as in "Players[2].Index".
            c.path += fmt::format("[{}]", i);
            bool ok = ReadValue(c, value[i]);
            c.path.resize(length);
            if (!ok) return false;
        }
    } else if constexpr (WireType<T>) {
        if (const char* why = value.WireRead(in)) return c.Fail(why);
    } else {
        return ReadFields(c, value);
    }
    // The plain reads above are not checked one by one; a reader that ran out of bits is caught
    // here, before the value is used.
    if (in.Failed()) return c.Truncated();
    return true;
}

template <class T>
const char* NameOf() {
    const char* name = "message";
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<MessageType>>([&](auto e) {
        if (e.value == T::Type) name = e.name;
    });
    return name;
}

template <size_t I = 0>
bool ReadMessage(ReadContext& c, uint8_t type, Message& out) {
    if constexpr (I < std::variant_size_v<Message>) {
        using T = std::variant_alternative_t<I, Message>;
        if (static_cast<uint8_t>(T::Type) != type) return ReadMessage<I + 1>(c, type, out);
        T message;
        c.path = NameOf<T>();
        if (!ReadFields(c, message)) return false;
        // Assigned only after every field has passed, so a failed read leaves out unchanged.
        out = std::move(message);
        return true;
    } else {
        return c.Fail(fmt::format("no message of type {}", type));
    }
}
}  // namespace

MessageType TypeOf(const Message& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::Type; }, message);
}

// The message must already satisfy its own Invalid and fit in MaxMessageBytes; both are asserted,
// not reported.
std::vector<uint8_t> Encode(const Message& message) {
    BitWriter out;
    std::visit(
        [&](const auto& m) {
            if constexpr (Checked<std::decay_t<decltype(m)>>) assert(!m.Invalid());
            out.Write(static_cast<uint8_t>(TypeOf(message)), 8);
            WriteValue(out, m);
        },
        message);
    assert(out.ByteCount() <= MaxMessageBytes);
    return out.Take();
}

Result<Message> Decode(std::span<const uint8_t> bytes) {
    if (bytes.size() > MaxMessageBytes)
        return Result<Message>::Failure(fmt::format("{} bytes is more than a message", bytes.size()));
    if (bytes.empty()) return Result<Message>::Failure("an empty message");
    BitReader in(bytes);
    ReadContext c{in, "message", {}};
    uint8_t type = static_cast<uint8_t>(in.Read(8));
    if (type == static_cast<uint8_t>(MessageType::Hello)) {
        // HelloProtocol uses a reader of its own, so in stays just after the type byte. A hello
        // too short to hold a version gives no value here and is reported as truncated by
        // ReadMessage.
        auto protocol = HelloProtocol(bytes);
        if (protocol && *protocol != ProtocolVersion)
            return Result<Message>::Failure(
                fmt::format("Hello: protocol version {}, this side speaks {}", *protocol, ProtocolVersion));
    }
    Message message;
    if (!ReadMessage(c, type, message)) return Result<Message>::Failure(c.error);
    // By now the path is back to the bare message name.
    if (!in.AtCleanEnd()) return Result<Message>::Failure(c.path + ": bytes after the message");
    return message;
}

// Relies on the version being the first field of Hello and 16 bits wide; moving or resizing it
// would break the answer to peers of other versions.
std::optional<uint16_t> HelloProtocol(std::span<const uint8_t> bytes) {
    BitReader in(bytes);
    if (in.Read(8) != static_cast<uint8_t>(MessageType::Hello)) return std::nullopt;
    auto protocol = static_cast<uint16_t>(in.Read(16));
    if (in.Failed()) return std::nullopt;
    return protocol;
}

}  // namespace net
