#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/net/Pose.hpp"
#include "engine/net/Quantise.hpp"
#include "engine/net/Schema.hpp"
#include "engine/net/TickTimer.hpp"

// The networked field types. A behaviour keeps its networked state in one struct of them,
// described once after it like a wire record (see engine/net/NetworkedState.hpp):
//
//   struct RunnerState {
//       net::Networked<int> Lap{0, 9};
//       net::Networked<bool> Finished;
//       net::Networked<float> Speed{-20, 20, 0.01f};
//       net::String<36> UserId;
//       net::TickTimer Respawn;
//       net::Array<net::Int, 4> Places{0, 4};
//       net::Pose Body{{-50, -5, -10}, {50, 30, 500}, 0.01f, 0.5f};
//   };
//   BOOST_DESCRIBE_STRUCT(RunnerState, (), (Lap, Finished, Speed, UserId, Respawn, Places, Body))
//
// The bounds are part of the declaration: every instance of the struct has the same ones, and
// the schema, the wire widths and the hash come from them. Each field keeps the quantised value
// it will have on the wire, so the writer reads what every other peer reads.
namespace net {
namespace detail {
template <class Field>
void DeclareScalar(const Field& field, SchemaBuilder& builder, std::string_view name) {
    uint32_t max = field.WordMax();
    auto bounds = field.Bounds();
    builder.AddWords(name, Field::Kind, {&max, 1}, {bounds[0], bounds[1], bounds[2]});
}
}  // namespace detail

// A whole number in [min, max]; writes outside the range are clamped.
class Int {
public:
    static constexpr FieldKind Kind = FieldKind::Int;
    static constexpr size_t WordCount = 1;

    Int(int32_t min, int32_t max) : _min(min), _max(max), _value(Clamp(0)) { assert(min <= max); }
    Int& operator=(int64_t value) {
        _value = Clamp(value);
        return *this;
    }
    Int& operator+=(int64_t delta) { return *this = static_cast<int64_t>(_value) + delta; }
    Int& operator-=(int64_t delta) { return *this = static_cast<int64_t>(_value) - delta; }
    operator int32_t() const { return _value; }
    int32_t Value() const { return _value; }
    int32_t Min() const { return _min; }
    int32_t Max() const { return _max; }

    uint32_t WordMax() const { return static_cast<uint32_t>(static_cast<int64_t>(_max) - _min); }
    std::array<int64_t, 3> Bounds() const { return {_min, _max, 0}; }
    void Declare(SchemaBuilder& builder, std::string_view name) const {
        detail::DeclareScalar(*this, builder, name);
    }
    void Store(uint32_t* words) const {
        words[0] = static_cast<uint32_t>(static_cast<int64_t>(_value) - _min);
    }
    void Load(const uint32_t* words) { _value = Clamp(static_cast<int64_t>(_min) + words[0]); }

private:
    int32_t Clamp(int64_t value) const {
        return static_cast<int32_t>(value < _min ? _min : value > _max ? _max : value);
    }
    int32_t _min, _max, _value;
};

class Bool {
public:
    static constexpr FieldKind Kind = FieldKind::Bool;
    static constexpr size_t WordCount = 1;

    Bool(bool value = false) : _value(value) {}
    Bool& operator=(bool value) {
        _value = value;
        return *this;
    }
    operator bool() const { return _value; }

    uint32_t WordMax() const { return 1; }
    std::array<int64_t, 3> Bounds() const { return {0, 1, 0}; }
    void Declare(SchemaBuilder& builder, std::string_view name) const {
        detail::DeclareScalar(*this, builder, name);
    }
    void Store(uint32_t* words) const { words[0] = _value ? 1 : 0; }
    void Load(const uint32_t* words) { _value = words[0] != 0; }

private:
    bool _value;
};

// A number in [min, max] to a given accuracy: it holds round-half-away-from-zero of
// value / accuracy and reads back that many steps of accuracy.
class Float {
public:
    static constexpr FieldKind Kind = FieldKind::Float;
    static constexpr size_t WordCount = 1;

    Float(float min, float max, float accuracy)
        : _accuracy(accuracy), _minStep(BoundStep(min, accuracy)), _maxStep(BoundStep(max, accuracy)) {
        assert(accuracy > 0 && _minStep <= _maxStep && _maxStep - _minStep <= 0xFFFFFFFFll);
        *this = 0.0f;
    }
    Float& operator=(float value) {
        _step = QuantiseFloat(value, _accuracy, _minStep, _maxStep);
        return *this;
    }
    operator float() const { return Value(); }
    float Value() const { return StepValue(_step, _accuracy); }
    int64_t Step() const { return _step; }
    float Accuracy() const { return _accuracy; }

    uint32_t WordMax() const { return static_cast<uint32_t>(_maxStep - _minStep); }
    std::array<int64_t, 3> Bounds() const { return {_minStep, _maxStep, std::bit_cast<int32_t>(_accuracy)}; }
    void Declare(SchemaBuilder& builder, std::string_view name) const {
        detail::DeclareScalar(*this, builder, name);
    }
    void Store(uint32_t* words) const { words[0] = static_cast<uint32_t>(_step - _minStep); }
    void Load(const uint32_t* words) { _step = std::min(_minStep + words[0], _maxStep); }

private:
    float _accuracy;
    int64_t _minStep, _maxStep, _step = 0;
};

// Text of up to Capacity bytes of UTF-8. A longer text is cut after its last whole character
// that fits; bytes that are not UTF-8 become U+FFFD first.
template <size_t Capacity>
class String {
    static_assert(Capacity >= 1 && Capacity <= Layout::MaxTextCapacity);

public:
    static constexpr FieldKind Kind = FieldKind::String;
    static constexpr size_t WordCount = 1 + (Capacity + 3) / 4;

    String() = default;
    String(std::string_view text) { *this = text; }
    String& operator=(std::string_view text) {
        std::string fitted = FitUtf8(text, Capacity);
        _bytes.fill(0);
        fitted.copy(_bytes.data(), fitted.size());
        _length = static_cast<uint16_t>(fitted.size());
        return *this;
    }
    std::string_view View() const { return {_bytes.data(), _length}; }
    operator std::string_view() const { return View(); }
    std::string Str() const { return std::string(View()); }
    bool operator==(std::string_view text) const { return View() == text; }

    void Declare(SchemaBuilder& builder, std::string_view name) const {
        builder.AddText(name, static_cast<uint16_t>(Capacity));
    }
    void Store(uint32_t* words) const {
        words[0] = _length;
        for (size_t w = 1; w < WordCount; ++w) words[w] = 0;
        for (size_t i = 0; i < _length; ++i)
            words[1 + i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(_bytes[i])) << (8 * (i % 4));
    }
    // The words come from a checked state (Layout::ReadField checks length and UTF-8).
    void Load(const uint32_t* words) {
        _length = static_cast<uint16_t>(std::min<size_t>(words[0], Capacity));
        _bytes.fill(0);
        for (size_t i = 0; i < _length; ++i) _bytes[i] = static_cast<char>(words[1 + i / 4] >> (8 * (i % 4)));
    }

private:
    std::array<char, Capacity> _bytes{};
    uint16_t _length = 0;
};

// A fixed number of fields of one single-word type (Int, Bool, Float, TickTimer), all with the
// same bounds, given once: `net::Array<net::Int, 4> Places{0, 4};`. It travels as one field, so
// a change to any element sends them all.
template <class Element, size_t Count>
class Array {
    static_assert(Element::WordCount == 1, "arrays hold single-word fields");
    static_assert(Count >= 1 && Count <= Layout::MaxWords);

public:
    static constexpr FieldKind Kind = FieldKind::Array;
    static constexpr size_t WordCount = Count;

    // Elements whose field needs no bounds (booleans, timers) need no initialiser either.
    Array() requires std::is_default_constructible_v<Element>
        : _elements(Fill(Element(), std::make_index_sequence<Count>())) {}
    template <class... Bounds>
    requires(sizeof...(Bounds) > 0 &&
             std::is_constructible_v<Element, Bounds...>) explicit Array(Bounds... bounds)
        : _elements(Fill(Element(bounds...), std::make_index_sequence<Count>())) {}

    Element& operator[](size_t i) {
        assert(i < Count);
        return _elements[i];
    }
    const Element& operator[](size_t i) const {
        assert(i < Count);
        return _elements[i];
    }
    static constexpr size_t size() { return Count; }
    auto begin() { return _elements.begin(); }
    auto end() { return _elements.end(); }
    auto begin() const { return _elements.begin(); }
    auto end() const { return _elements.end(); }

    void Declare(SchemaBuilder& builder, std::string_view name) const {
        std::array<uint32_t, Count> maxima;
        maxima.fill(_elements[0].WordMax());
        auto bounds = _elements[0].Bounds();
        builder.AddWords(name, Kind, maxima,
                         {static_cast<int64_t>(Element::Kind), bounds[0], bounds[1], bounds[2]});
    }
    void Store(uint32_t* words) const {
        for (size_t i = 0; i < Count; ++i) _elements[i].Store(words + i);
    }
    void Load(const uint32_t* words) {
        for (size_t i = 0; i < Count; ++i) _elements[i].Load(words + i);
    }

private:
    template <size_t... I>
    static std::array<Element, Count> Fill(const Element& prototype, std::index_sequence<I...>) {
        return {((void)I, prototype)...};
    }
    std::array<Element, Count> _elements;
};

// The field type of a plain type, so a declaration can read `net::Networked<int> Lap{0, 9};`.
template <class T>
struct NetworkedField;
template <>
struct NetworkedField<int> {
    using Type = Int;
};
template <>
struct NetworkedField<bool> {
    using Type = Bool;
};
template <>
struct NetworkedField<float> {
    using Type = Float;
};
template <>
struct NetworkedField<TickTimer> {
    using Type = TickTimer;
};
template <class T>
using Networked = typename NetworkedField<T>::Type;
}  // namespace net
