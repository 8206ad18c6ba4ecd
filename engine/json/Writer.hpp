/*
 * Turns a C++ value into JSON by recursion that is resolved at compile time. WriteValue matches
 * the type against the shapes in Traits.hpp, hands strings and numbers to the functions in
 * Writer.cpp and calls itself for what lists, maps, pointers and records hold. Everything is
 * appended to one string, which Write creates and WriteTo takes from the caller. A type that fits
 * no shape stops the build.
 */
#pragma once
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/json/Traits.hpp"

// Writing described records as the game's wire JSON: fields in declaration order, no white
// space, null fields left out, enumerations as quoted member names, strings with only the
// escapes the peers expect (\" \\ \n \r \t \b \f and \u00XX for other control characters).
//
//   std::string payload = json::Write(request);  // {"ClientStore":"GOOGLE_PLAY",...}
namespace json {
template <class T>
std::string Write(const T& value);
template <class T>
void WriteTo(std::string& out, const T& value);

namespace detail {
void WriteString(std::string& out, std::string_view text);
void WriteInteger(std::string& out, int64_t value);
void WriteUnsigned(std::string& out, uint64_t value);
void WriteDouble(std::string& out, double value);

// Decides whether a record field is dropped. Only an unset optional or pointer counts as null; a
// present but empty string or list is still written, as "" or [].
template <class T>
bool IsNull(const T& value) {
    if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value)
        return !value;
    else
        return false;
}

// Shared pointers are followed with no memory of what was visited, so the data must not contain a
// cycle: a record that reaches itself would recurse without end.
template <class T>
void WriteValue(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        const char* name = nullptr;
        if constexpr (boost::describe::has_describe_enumerators<T>::value) {
            // Names are tried in declaration order and the first match is kept, so when two
            // enumerators share a value the earlier name is the one that travels.
            boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto e) {
                if (!name && value == e.value) name = e.name;
            });
        }
        // A value without a member name travels as its number, which reads back the same.
        if (name) {
            out += '"';
            out += name;
            // The sign of the underlying type picks the conversion; otherwise an unsigned 64-bit
            // value above the int64_t maximum would come out negative.
            out += '"';
        } else if constexpr (std::is_signed_v<std::underlying_type_t<T>>) {
            WriteInteger(out, static_cast<int64_t>(value));
        } else {
            WriteUnsigned(out, static_cast<uint64_t>(value));
        }
    } else if constexpr (IsInteger<T> && std::is_signed_v<T>) {
        WriteInteger(out, value);
    } else if constexpr (IsInteger<T>) {
        WriteUnsigned(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        WriteDouble(out, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        WriteString(out, value);
    } else if constexpr (IsOptional<T>::value || IsSharedPtr<T>::value) {
        // Outside a record field, null has to be written out: dropping it from a list would shift
        // the later items. A list of 1, unset, 2 gives [1,null,2].
        if (value)
            WriteValue(out, *value);
        else
            out += "null";
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            WriteValue(out, item);
        }
        out += ']';
    } else if constexpr (IsStringMap<T>::value) {
        out += '{';
        bool first = true;
        // Entries come out in the map's key order, not in the order they were added, so equal maps
        // give equal text.
        for (const auto& [key, item] : value) {
            if (!first) out += ',';
            first = false;
            WriteString(out, key);
            out += ':';
            WriteValue(out, item);
        }
        out += '}';
    } else if constexpr (IsRecord<T>) {
        out += '{';
        bool first = true;
        boost::mp11::mp_for_each<Fields<T>>([&](auto field) {
            const auto& member = value.*field.pointer;
            // This return leaves the lambda, so it skips one field and not the rest. It comes
            // before the comma is written: with a first field null and a second field b of 1, the
            // result is {"b":1} with no stray comma.
            if (IsNull(member)) return;
            if (!first) out += ',';
            first = false;
            out += '"';
            // The name is a C++ identifier, which has nothing to escape, so it is appended as it
            // is.
            out += field.name;
            out += "\":";
            WriteValue(out, member);
        });
        out += '}';
    } else {
        // The condition depends on T so that it fails only when this branch is instantiated for an
        // unsupported type.
        static_assert(sizeof(T) == 0, "this type has no JSON form");
    }
}
}  // namespace detail

template <class T>
void WriteTo(std::string& out, const T& value) {
    detail::WriteValue(out, value);
}

template <class T>
std::string Write(const T& value) {
    std::string out;
    detail::WriteValue(out, value);
    return out;
}
}  // namespace json
