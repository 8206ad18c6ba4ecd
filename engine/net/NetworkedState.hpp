#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/net/Fields.hpp"
#include "engine/net/Schema.hpp"

// A behaviour's networked state is a struct of field types (engine/net/Fields.hpp) described
// once with BOOST_DESCRIBE_STRUCT, in the order the fields travel; a described struct may hold
// another one, whose fields are named "Outer.Inner". From the description come:
//   net::SchemaOf<RunnerState>()   the schema: layout, field names, hash (built once);
//   net::StateWords<RunnerState>   how many words the state takes;
//   net::Store(state, words)       the state as the words the wire sends;
//   net::Load(words, state)        the state back from words that were checked against the layout.
namespace net {
template <class T>
concept NetworkField = requires(const T& field, T& target, SchemaBuilder& builder, uint32_t* out,
                                const uint32_t* in) {
    { T::WordCount } -> std::convertible_to<size_t>;
    field.Declare(builder, std::string_view());
    field.Store(out);
    target.Load(in);
};

namespace detail {
template <class T>
using StateMembers =
    boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

template <class T>
using MemberType = std::remove_cvref_t<T>;

template <class T>
constexpr size_t WordsOf() {
    if constexpr (NetworkField<T>) {
        return T::WordCount;
    } else {
        static_assert(boost::describe::has_describe_members<T>::value,
                      "a networked state holds field types and described structs of them");
        size_t words = 0;
        boost::mp11::mp_for_each<StateMembers<T>>([&](auto member) {
            words += WordsOf<MemberType<decltype(std::declval<T&>().*member.pointer)>>();
        });
        return words;
    }
}

template <class T>
void DeclareAll(const T& state, SchemaBuilder& builder, const std::string& name) {
    if constexpr (NetworkField<T>) {
        state.Declare(builder, name);
    } else {
        boost::mp11::mp_for_each<StateMembers<T>>([&](auto member) {
            DeclareAll(state.*member.pointer, builder, name.empty() ? member.name : name + "." + member.name);
        });
    }
}

template <class T>
void StoreAll(const T& state, uint32_t*& words) {
    if constexpr (NetworkField<T>) {
        state.Store(words);
        words += T::WordCount;
    } else {
        boost::mp11::mp_for_each<StateMembers<T>>(
            [&](auto member) { StoreAll(state.*member.pointer, words); });
    }
}

template <class T>
void LoadAll(const uint32_t*& words, T& state) {
    if constexpr (NetworkField<T>) {
        state.Load(words);
        words += T::WordCount;
    } else {
        boost::mp11::mp_for_each<StateMembers<T>>(
            [&](auto member) { LoadAll(words, state.*member.pointer); });
    }
}
}  // namespace detail

template <class T>
inline constexpr size_t StateWords = detail::WordsOf<T>();

// Built from a default-constructed state the first time it is asked for.
template <class T>
const Schema& SchemaOf() {
    static const Schema schema = [] {
        SchemaBuilder builder;
        detail::DeclareAll(T{}, builder, std::string());
        return builder.Finish();
    }();
    return schema;
}

template <class T>
void Store(const T& state, std::span<uint32_t> words) {
    assert(words.size() == StateWords<T>);
    uint32_t* cursor = words.data();
    detail::StoreAll(state, cursor);
}

template <class T>
std::vector<uint32_t> Store(const T& state) {
    std::vector<uint32_t> words(StateWords<T>);
    Store(state, std::span<uint32_t>(words));
    return words;
}

template <class T>
void Load(std::span<const uint32_t> words, T& state) {
    assert(words.size() == StateWords<T>);
    const uint32_t* cursor = words.data();
    detail::LoadAll(cursor, state);
}
}  // namespace net
