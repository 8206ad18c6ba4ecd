#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/Layout.hpp"

namespace net {
enum class FieldKind : uint8_t {
    Int = 1,
    Bool = 2,
    Float = 3,
    String = 4,
    TickTimer = 5,
    Array = 6,
    Position = 7,
    Yaw = 8,
    Teleports = 9,
};

// The networked fields of one kind of object, as its declaration made them: names, kinds, the
// wire layout and a hash of all of that. Peers compare hashes in their hello, so two builds
// whose declarations differ in any field, bound or order never share a session.
class Schema {
public:
    struct Field {
        std::string name;
        FieldKind kind;
    };

    const Layout& GetLayout() const { return _layout; }
    const std::vector<Field>& Fields() const { return _fields; }
    size_t WordCount() const { return _layout.WordCount(); }
    // The same number on every build and machine for the same declaration.
    uint64_t Hash() const { return _hash; }

    // One hash for a list of schemas (a game's templates, in their table's order).
    static uint64_t Combine(std::span<const uint64_t> hashes);

private:
    friend class SchemaBuilder;
    Layout _layout;
    std::vector<Field> _fields;
    uint64_t _hash = 0;
};

// What a declaration's fields call to describe themselves, in declaration order.
class SchemaBuilder {
public:
    SchemaBuilder();
    // A field of words holding 0..wordMax[i]; parameters are the declared bounds behind them.
    void AddWords(std::string_view name, FieldKind kind, std::span<const uint32_t> wordMax,
                  std::initializer_list<int64_t> parameters);
    void AddText(std::string_view name, uint16_t capacity);
    Schema Finish();

private:
    void Mix(std::string_view bytes);
    void MixNumber(int64_t value);

    Schema _schema;
    uint64_t _hash;
};
}  // namespace net
