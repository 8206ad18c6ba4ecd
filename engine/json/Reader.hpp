#pragma once
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json/Result.hpp"
#include "engine/json/Traits.hpp"

// Reading the game's wire JSON (server bodies, match messages, the configuration and the
// localization files) into described records.
//
//   Result<std::shared_ptr<GameConfig>> config = json::Read<GameConfig>(text);
//
// Keys match field names exactly; unknown keys are ignored, missing keys leave the field as
// constructed, and of repeated keys the last wins. A text that is blank, null, or not an
// object where a record is expected gives a null record; anything else that does not fit (bad
// JSON, invalid UTF-8, nesting deeper than MaxDepth, a wrong type, an unknown enumeration
// name, an integer out of range) is a failure whose reason names the field:
// "Shop[2].Resources[0].Id: unknown name \"Gold\"".
//
// The text is bound while it is parsed (Boost.JSON's push parser), without building a
// document first: each record, list and map knows how to take the parser's events.
namespace json {
template <class T>
Result<std::shared_ptr<T>> Read(std::string_view text);

inline constexpr size_t MaxDepth = 64;

namespace detail {
// Why a read failed; the path comes from the open containers.
class ReadContext {
public:
    bool Fail(std::string why) {
        _why = std::move(why);
        return false;
    }
    // "expected an integer, got a string \"5\""; what is a description of the value.
    bool Mismatch(const char* expected, const char* what, std::string_view text = {});
    bool MismatchString(const char* expected, std::string_view text);
    bool OutOfRange(std::string_view number);
    const std::string& Why() const { return _why; }

private:
    std::string _why;
};

struct Frame;
struct SinkOps;

// A place that takes one JSON value; ops == nullptr drops the value (an unknown key).
struct Sink {
    void* target = nullptr;
    const SinkOps* ops = nullptr;
};

// How an open object or array hands out the place of its next value.
struct FrameOps {
    Sink (*key)(void* target, std::string_view key, Frame& frame);
    Sink (*element)(void* target, Frame& frame);
};

struct Frame {
    void* target = nullptr;
    const FrameOps* ops = nullptr;
    enum Kind : uint8_t { Record, Map, Array } kind = Record;
    const char* field = nullptr;  // a record's current field
    std::string key;              // a map's current key
    size_t count = 0;             // an array's elements so far
};

// What one type does with each kind of value.
struct SinkOps {
    bool (*null)(void*, ReadContext&);
    bool (*boolean)(void*, bool, ReadContext&);
    bool (*integer)(void*, int64_t, std::string_view, ReadContext&);
    bool (*bigInteger)(void*, uint64_t, std::string_view, ReadContext&);
    bool (*number)(void*, double, std::string_view, ReadContext&);
    bool (*string)(void*, std::string_view, ReadContext&);
    bool (*object)(void*, Frame&, ReadContext&);
    bool (*array)(void*, Frame&, ReadContext&);
};

// The number text of a double that has neither fraction nor exponent: an integer too long
// for 64 bits.
bool IsWholeNumberText(std::string_view text);
bool ParseEnumNumber(std::string_view text, int64_t& out);
bool FailEnumName(std::string_view name, ReadContext& c);

struct ParseOutcome {
    enum { Bound, Null, Failed } state = Bound;
    std::string reason;
};
ParseOutcome Parse(std::string_view text, Sink root, bool rootIsRecord);

template <class T>
struct Ops;

// The value type behind an optional or a shared record.
template <class T>
struct Inner {
    using type = T;
};
template <class T>
struct Inner<std::optional<T>> {
    using type = T;
};
template <class T>
struct Inner<std::shared_ptr<T>> {
    using type = T;
};

// An enumeration's underlying integer, or the type itself.
template <class T, bool = std::is_enum_v<T>>
struct Underlying {
    using type = T;
};
template <class T>
struct Underlying<T, true> {
    using type = std::underlying_type_t<T>;
};

template <class T>
constexpr const char* Expected() {
    if constexpr (std::is_same_v<T, bool>)
        return "true or false";
    else if constexpr (std::is_enum_v<T>)
        return "a member name or number";
    else if constexpr (IsInteger<T>)
        return "an integer";
    else if constexpr (std::is_floating_point_v<T>)
        return "a number";
    else if constexpr (std::is_same_v<T, std::string>)
        return "a string";
    else if constexpr (IsVector<T>::value)
        return "an array";
    else
        return "an object";
}

template <class R>
struct RecordFrame {
    static Sink Key(void* target, std::string_view key, Frame& frame) {
        R& record = *static_cast<R*>(target);
        Sink sink;
        boost::mp11::mp_for_each<Fields<R>>([&](auto field) {
            if (!sink.ops && key == field.name) {
                using F = std::remove_reference_t<decltype(record.*field.pointer)>;
                frame.field = field.name;
                sink = Sink{&(record.*field.pointer), &Ops<F>::table};
            }
        });
        return sink;
    }
    static constexpr FrameOps table{&Key, nullptr};
};

template <class M>
struct MapFrame {
    static Sink Key(void* target, std::string_view key, Frame& frame) {
        M& map = *static_cast<M*>(target);
        frame.key.assign(key);
        auto& value = map[frame.key];
        return Sink{&value, &Ops<typename M::mapped_type>::table};
    }
    static constexpr FrameOps table{&Key, nullptr};
};

template <class V>
struct ArrayFrame {
    static Sink Element(void* target, Frame& frame) {
        V& list = *static_cast<V*>(target);
        ++frame.count;
        return Sink{&list.emplace_back(), &Ops<typename V::value_type>::table};
    }
    static constexpr FrameOps table{nullptr, &Element};
};

template <class T>
struct Ops {
    static T& Out(void* target) { return *static_cast<T*>(target); }

    static bool Null(void* target, ReadContext& c) {
        if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            Out(target).reset();
            return true;
        } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsStringMap<T>::value) {
            Out(target).clear();
            return true;
        } else if constexpr (IsRecord<T>) {
            Out(target) = T{};
            return true;
        } else {
            return c.Mismatch(Expected<T>(), "null");
        }
    }

    static bool Boolean(void* target, bool value, ReadContext& c) {
        if constexpr (std::is_same_v<T, bool>) {
            Out(target) = value;
            return true;
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::Boolean(Fresh(target), value, c);
        } else {
            return c.Mismatch(Expected<T>(), "a boolean", value ? "true" : "false");
        }
    }

    static bool Integer(void* target, int64_t value, std::string_view text, ReadContext& c) {
        if constexpr (std::is_enum_v<T> || IsInteger<T>) {
            using U = Integral;
            if constexpr (std::is_signed_v<U>) {
                if (value < int64_t(std::numeric_limits<U>::min()) ||
                    value > int64_t(std::numeric_limits<U>::max()))
                    return c.OutOfRange(text);
            } else {
                if (value < 0 || uint64_t(value) > uint64_t(std::numeric_limits<U>::max()))
                    return c.OutOfRange(text);
            }
            Out(target) = static_cast<T>(value);
            return true;
        } else if constexpr (std::is_floating_point_v<T>) {
            Out(target) = static_cast<T>(value);
            return true;
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::Integer(Fresh(target), value, text, c);
        } else {
            return c.Mismatch(Expected<T>(), "an integer", text);
        }
    }

    static bool BigInteger(void* target, uint64_t value, std::string_view text, ReadContext& c) {
        if constexpr (std::is_enum_v<T> || IsInteger<T>) {
            if constexpr (std::is_unsigned_v<Integral> && sizeof(Integral) == 8) {
                Out(target) = static_cast<T>(value);
                return true;
            } else {
                return c.OutOfRange(text);
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            Out(target) = static_cast<T>(value);
            return true;
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::BigInteger(Fresh(target), value, text, c);
        } else {
            return c.Mismatch(Expected<T>(), "an integer", text);
        }
    }

    static bool Number(void* target, double value, std::string_view text, ReadContext& c) {
        if constexpr (std::is_floating_point_v<T>) {
            Out(target) = static_cast<T>(value);
            return true;
        } else if constexpr (std::is_enum_v<T> || IsInteger<T>) {
            if (IsWholeNumberText(text)) return c.OutOfRange(text);
            return c.Mismatch(Expected<T>(), "a number", text);
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::Number(Fresh(target), value, text, c);
        } else {
            return c.Mismatch(Expected<T>(), IsWholeNumberText(text) ? "an integer" : "a number", text);
        }
    }

    static bool String(void* target, std::string_view text, ReadContext& c) {
        if constexpr (std::is_same_v<T, std::string>) {
            Out(target).assign(text);
            return true;
        } else if constexpr (std::is_enum_v<T>) {
            if constexpr (boost::describe::has_describe_enumerators<T>::value) {
                bool found = false;
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto e) {
                    if (!found && text == e.name) {
                        Out(target) = e.value;
                        found = true;
                    }
                });
                if (found) return true;
            }
            int64_t number = 0;
            if (!ParseEnumNumber(text, number)) return FailEnumName(text, c);
            return Integer(target, number, text, c);
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::String(Fresh(target), text, c);
        } else {
            return c.MismatchString(Expected<T>(), text);
        }
    }

    static bool Object(void* target, Frame& frame, ReadContext& c) {
        if constexpr (IsStringMap<T>::value) {
            Out(target).clear();
            frame.target = target, frame.ops = &MapFrame<T>::table, frame.kind = Frame::Map;
            return true;
        } else if constexpr (IsRecord<T>) {
            Out(target) = T{};
            frame.target = target, frame.ops = &RecordFrame<T>::table, frame.kind = Frame::Record;
            return true;
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::Object(Fresh(target), frame, c);
        } else {
            return c.Mismatch(Expected<T>(), "an object");
        }
    }

    static bool Array(void* target, Frame& frame, ReadContext& c) {
        if constexpr (IsVector<T>::value) {
            Out(target).clear();
            frame.target = target, frame.ops = &ArrayFrame<T>::table, frame.kind = Frame::Array;
            return true;
        } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
            return Ops<typename Inner<T>::type>::Array(Fresh(target), frame, c);
        } else {
            return c.Mismatch(Expected<T>(), "an array");
        }
    }

    static constexpr SinkOps table{&Null, &Boolean, &Integer, &BigInteger, &Number, &String, &Object, &Array};

private:
    using Integral = typename Underlying<T>::type;

    // The value an optional or a shared record takes: a new one, so a repeated key replaces
    // the earlier value whole.
    static void* Fresh(void* target) {
        if constexpr (IsOptional<T>::value) {
            return &Out(target).emplace();
        } else if constexpr (IsSharedPtr<T>::value) {
            Out(target) = std::make_shared<typename T::element_type>();
            return Out(target).get();
        } else {
            return target;
        }
    }
};
}  // namespace detail

template <class T>
Result<std::shared_ptr<T>> Read(std::string_view text) {
    auto value = std::make_shared<T>();
    detail::ParseOutcome outcome =
        detail::Parse(text, detail::Sink{value.get(), &detail::Ops<T>::table}, detail::IsRecord<T>);
    if (outcome.state == detail::ParseOutcome::Failed)
        return Result<std::shared_ptr<T>>::Failure(std::move(outcome.reason));
    if (outcome.state == detail::ParseOutcome::Null) return std::shared_ptr<T>();
    return value;
}
}  // namespace json
