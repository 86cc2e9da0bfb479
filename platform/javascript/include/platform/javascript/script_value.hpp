#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::javascript {

class ScriptValue;
struct Entry;

/// The undefined value.
struct Undefined {
    friend bool operator==(Undefined, Undefined) = default;
};

/// A symbol, known by its description.
struct Symbol {
    std::optional<std::string> description;

    friend bool operator==(Symbol const&, Symbol const&) = default;
};

/// A big integer within the signed 64-bit range; exported big integers are wrapped into it (ToBigInt64).
struct BigInt {
    std::int64_t value { 0 };

    friend bool operator==(BigInt, BigInt) = default;
};

/// The contents of a `Uint8Array`.
struct Bytes {
    std::vector<std::uint8_t> data;

    friend bool operator==(Bytes const&, Bytes const&) = default;
};

/// An `Array`, element by element.
struct Array {
    std::vector<ScriptValue> elements;

    friend bool operator==(Array const&, Array const&);
};

/// An ordinary object: its own properties in the engine's key order; symbol keys appear as "Symbol(description)".
struct Object {
    std::vector<Entry> properties;

    friend bool operator==(Object const&, Object const&);
};

/// A `Map` with text keys, in insertion order.
struct Map {
    std::vector<Entry> entries;

    friend bool operator==(Map const&, Map const&);
};

/// What a script value holds, in the order of the alternatives of `ScriptValue::Variant`.
enum class ScriptKind : std::uint8_t {
    Undefined,
    Null,
    Boolean,
    Integer,
    Number,
    BigInt,
    String,
    Symbol,
    Bytes,
    Array,
    Object,
    Map,
};

/// A script value as a tree of plain C++ data, independent of any engine context: what a script's result is exported
/// as, and what values handed to a script are built from. Numbers come in the engine's two forms: a 32-bit integer and
/// a double. Strings are UTF-8.
class ScriptValue {
public:
    using Variant = std::variant<Undefined, std::nullptr_t, bool, std::int32_t, double, BigInt, std::string, Symbol,
        Bytes, Array, Object, Map>;

    /// Undefined.
    ScriptValue() = default;
    template<typename Alternative>
    requires std::is_constructible_v<Variant, Alternative&&> ScriptValue(
        Alternative&& alternative) // NOLINT(google-explicit-constructor): every alternative is a script value.
        : m_value(std::forward<Alternative>(alternative))
    {
    }

    [[nodiscard]] ScriptKind kind() const { return static_cast<ScriptKind>(m_value.index()); }
    [[nodiscard]] Variant const& variant() const { return m_value; }
    [[nodiscard]] Variant& variant() { return m_value; }

    /// The alternative `T`, or null when the value holds another one.
    template<typename T> [[nodiscard]] T const* get_if() const { return std::get_if<T>(&m_value); }

    friend bool operator==(ScriptValue const&, ScriptValue const&) = default;

private:
    Variant m_value;
};

/// One property of an object or one entry of a map.
struct Entry {
    std::string key;
    ScriptValue value;

    friend bool operator==(Entry const&, Entry const&) = default;
};

inline bool operator==(Array const& left, Array const& right)
{
    return left.elements == right.elements;
}
inline bool operator==(Object const& left, Object const& right)
{
    return left.properties == right.properties;
}
inline bool operator==(Map const& left, Map const& right)
{
    return left.entries == right.entries;
}

} // namespace platform::javascript
