#pragma once
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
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
// JSON, invalid UTF-8, nesting deeper than Document::MaxDepth, a wrong type, an unknown
// enumeration name, an integer out of range) is a failure whose reason names the field:
// "Shop[2].Resources[0].Id: unknown name \"Gold\"".
namespace json {
template <class T>
Result<std::shared_ptr<T>> Read(std::string_view text);

namespace detail {
// Where a failure happened and why; the path is built while the failure unwinds.
class ReadContext {
public:
    bool Fail(std::string why);
    bool FailExpected(const char* expected, const boost::json::value& got);
    // Called by each level that a failure passes through, innermost first.
    void InField(std::string_view name);
    void InElement(size_t index);
    std::string Reason() const;

private:
    std::string _why;
    std::string _path;
};

// A parsed text whose values live in one arena for the duration of a read.
class Document {
public:
    Document();
    // False with the reason when the text is not valid JSON (including invalid UTF-8 and
    // nesting deeper than the limit).
    bool Parse(std::string_view text, std::string& reason);
    // The text held nothing but white space.
    bool Blank() const { return _blank; }
    const boost::json::value& Root() const { return _root; }

    static constexpr size_t MaxDepth = 64;

private:
    alignas(std::max_align_t) unsigned char _buffer[4096];
    boost::json::monotonic_resource _arena;
    boost::json::value _root;
    bool _blank = false;
};

bool ReadBool(bool& out, const boost::json::value& v, ReadContext& c);
bool ReadInteger(int64_t& out, const boost::json::value& v, int64_t min, int64_t max, ReadContext& c);
bool ReadUnsigned(uint64_t& out, const boost::json::value& v, uint64_t max, ReadContext& c);
bool ReadDouble(double& out, const boost::json::value& v, ReadContext& c);
bool ReadString(std::string& out, const boost::json::value& v, ReadContext& c);
// An enumeration's number written as a string ("-203"); false for anything else.
bool ParseEnumNumber(std::string_view text, int64_t& out);
bool FailEnumName(std::string_view name, ReadContext& c);
bool FailEnumRange(std::string_view number, ReadContext& c);

template <class T>
bool ReadValue(T& out, const boost::json::value& v, ReadContext& c);

template <class E>
bool ReadEnum(E& out, const boost::json::value& v, ReadContext& c) {
    using U = std::underlying_type_t<E>;
    static_assert(sizeof(U) < 8 || std::is_signed_v<U>, "64-bit unsigned enumerations are not supported");
    constexpr int64_t min = static_cast<int64_t>(std::numeric_limits<U>::min());
    constexpr int64_t max = static_cast<int64_t>(std::numeric_limits<U>::max());
    if (const boost::json::string* s = v.if_string()) {
        std::string_view text(s->data(), s->size());
        if constexpr (boost::describe::has_describe_enumerators<E>::value) {
            bool found = false;
            boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto e) {
                if (!found && text == e.name) {
                    out = e.value;
                    found = true;
                }
            });
            if (found) return true;
        }
        int64_t number = 0;
        if (!ParseEnumNumber(text, number)) return FailEnumName(text, c);
        if (number < min || number > max) return FailEnumRange(text, c);
        out = static_cast<E>(number);
        return true;
    }
    if (!v.is_int64() && !v.is_uint64()) return c.FailExpected("a member name or number", v);
    int64_t number = 0;
    if (!ReadInteger(number, v, min, max, c)) return false;
    out = static_cast<E>(number);
    return true;
}

template <class T>
bool ReadRecord(T& out, const boost::json::value& v, ReadContext& c) {
    const boost::json::object* object = v.if_object();
    if (!object) return c.FailExpected("an object", v);
    bool ok = true;
    boost::mp11::mp_for_each<Fields<T>>([&](auto field) {
        if (!ok) return;
        // The parsed object keeps the last of repeated keys.
        if (const boost::json::value* member = object->if_contains(field.name)) {
            if (!ReadValue(out.*field.pointer, *member, c)) {
                c.InField(field.name);
                ok = false;
            }
        }
    });
    return ok;
}

template <class T>
bool ReadValue(T& out, const boost::json::value& v, ReadContext& c) {
    if constexpr (std::is_same_v<T, bool>) {
        return ReadBool(out, v, c);
    } else if constexpr (std::is_enum_v<T>) {
        return ReadEnum(out, v, c);
    } else if constexpr (IsInteger<T> && std::is_signed_v<T>) {
        int64_t number = 0;
        if (!ReadInteger(number, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), c)) return false;
        out = static_cast<T>(number);
        return true;
    } else if constexpr (IsInteger<T>) {
        uint64_t number = 0;
        if (!ReadUnsigned(number, v, std::numeric_limits<T>::max(), c)) return false;
        out = static_cast<T>(number);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double number = 0;
        if (!ReadDouble(number, v, c)) return false;
        out = static_cast<T>(number);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return ReadString(out, v, c);
    } else if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        out.emplace();
        return ReadValue(*out, v, c);
    } else if constexpr (IsSharedPtr<T>::value) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        auto value = std::make_shared<typename T::element_type>();
        if (!ReadValue(*value, v, c)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (IsVector<T>::value) {
        out.clear();
        if (v.is_null()) return true;
        const boost::json::array* array = v.if_array();
        if (!array) return c.FailExpected("an array", v);
        out.resize(array->size());
        for (size_t i = 0; i < array->size(); ++i) {
            if (!ReadValue(out[i], (*array)[i], c)) {
                c.InElement(i);
                return false;
            }
        }
        return true;
    } else if constexpr (IsStringMap<T>::value) {
        out.clear();
        if (v.is_null()) return true;
        const boost::json::object* object = v.if_object();
        if (!object) return c.FailExpected("an object", v);
        for (const auto& entry : *object) {
            std::string_view key(entry.key().data(), entry.key().size());
            if (!ReadValue(out[std::string(key)], entry.value(), c)) {
                c.InField(key);
                return false;
            }
        }
        return true;
    } else if constexpr (IsRecord<T>) {
        if (v.is_null()) {
            out = T{};
            return true;
        }
        return ReadRecord(out, v, c);
    } else {
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}
}  // namespace detail

template <class T>
Result<std::shared_ptr<T>> Read(std::string_view text) {
    detail::Document document;
    std::string reason;
    if (!document.Parse(text, reason)) return Result<std::shared_ptr<T>>::Failure(std::move(reason));
    const boost::json::value& root = document.Root();
    if (document.Blank() || root.is_null()) return std::shared_ptr<T>();
    if constexpr (detail::IsRecord<T>) {
        if (!root.is_object()) return std::shared_ptr<T>();
    }
    auto value = std::make_shared<T>();
    detail::ReadContext context;
    if (!detail::ReadValue(*value, root, context)) return Result<std::shared_ptr<T>>::Failure(context.Reason());
    return value;
}
}  // namespace json
