#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::base::json {

class Value;
struct MapEntry;

namespace detail {

    struct ValueBuilder;

    // Integers that become JSON numbers; `bool` and `char` are left out so that they do not turn into numbers unseen.
    template<typename T>
    concept Integer = std::integral<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

} // namespace detail

/// A JSON number kept as its JSON text, so "1.50" stays "1.50" and precision beyond 64-bit floats survives.
class Number {
public:
    /// Zero.
    Number() = default;

    /// The number of an integer.
    template<detail::Integer Integer> explicit Number(Integer value)
    {
        char buffer[24];
        auto const written = to_text(
            buffer, static_cast<std::conditional_t<std::is_signed_v<Integer>, std::int64_t, std::uint64_t>>(value));
        m_text.assign(buffer, written);
    }

    /// The shortest text that reads back as `value`; none for infinities and NaN, which JSON cannot hold.
    static std::optional<Number> from_double(double value);

    /// The number of a JSON number text; none when `text` is not one (no blanks, no leading "+", no leading zeros).
    static std::optional<Number> from_text(std::string_view text);

    /// The number's JSON text.
    [[nodiscard]] std::string_view text() const { return m_text; }

    /// The nearest double: an infinity beyond the range of doubles, a zero below it.
    [[nodiscard]] double to_double() const;

    friend bool operator==(Number const&, Number const&) = default;

private:
    friend struct detail::ValueBuilder;
    static std::size_t to_text(char* buffer, std::int64_t value);
    static std::size_t to_text(char* buffer, std::uint64_t value);

    std::string m_text { "0" };
};

/// A JSON array.
using Array = std::vector<Value>;

/// A JSON object: text keys to values, iterated in byte order of the keys, each key at most once.
class Map {
public:
    using Entries = std::vector<MapEntry>;
    using const_iterator = Entries::const_iterator;

    Map() = default;

    /// A map of the given entries; of equal keys the last one stays.
    explicit Map(Entries entries);

    /// A map holding exactly one entry.
    static Map from_entry(std::string_view key, Value value);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;

    /// The value under `key` (compared byte for byte), or null when the key is absent.
    [[nodiscard]] Value const* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    [[nodiscard]] bool contains(std::string_view key) const;

    /// Sets `key` to `value`, replacing a value it held; returns the stored value. Costs a shift of the entries
    /// after the key's place, so build large maps from a list of entries instead.
    Value& insert_or_assign(std::string_view key, Value value);

    /// Removes `key`; returns whether it was there.
    bool erase(std::string_view key);

    friend bool operator==(Map const& left, Map const& right);

private:
    friend struct detail::ValueBuilder;
    [[nodiscard]] Entries::const_iterator lower_bound(std::string_view key) const;

    Entries m_entries;
};

/// What a JSON value is.
enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Number,
    String,
    Array,
    Map,
};

/// A JSON value: null, a boolean, a number, a string, an array or a map. Strings are UTF-8.
class Value {
public:
    // The constructors are defined below `MapEntry`: building the storage needs `Map` complete.

    /// Null.
    Value();
    Value(std::nullptr_t); // NOLINT(google-explicit-constructor)
    Value(bool value); // NOLINT(google-explicit-constructor)
    template<detail::Integer Integer> Value(Integer value); // NOLINT(google-explicit-constructor)
    /// A number, or null for infinities and NaN.
    Value(double value); // NOLINT(google-explicit-constructor)
    Value(Number value); // NOLINT(google-explicit-constructor)
    Value(std::string value); // NOLINT(google-explicit-constructor)
    Value(std::string_view value); // NOLINT(google-explicit-constructor)
    /// Keeps literals from turning into booleans.
    Value(char const* value); // NOLINT(google-explicit-constructor)
    Value(Array value); // NOLINT(google-explicit-constructor)
    Value(Map value); // NOLINT(google-explicit-constructor)

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
    [[nodiscard]] bool is_bool() const { return kind() == Kind::Boolean; }
    [[nodiscard]] bool is_number() const { return kind() == Kind::Number; }
    [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
    [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
    [[nodiscard]] bool is_map() const { return kind() == Kind::Map; }

    /// The held boolean; asserts that the value is one. The other `as_` accessors do the same for their kind.
    [[nodiscard]] bool as_bool() const { return checked<bool>(); }
    [[nodiscard]] Number const& as_number() const { return checked<Number>(); }
    [[nodiscard]] std::string const& as_string() const { return checked<std::string>(); }
    [[nodiscard]] std::string& as_string() { return checked<std::string>(); }
    [[nodiscard]] Array const& as_array() const { return checked<Array>(); }
    [[nodiscard]] Array& as_array() { return checked<Array>(); }
    [[nodiscard]] Map const& as_map() const { return checked<Map>(); }
    [[nodiscard]] Map& as_map() { return checked<Map>(); }

    /// Equal kinds and contents; numbers compare by their text.
    friend bool operator==(Value const& left, Value const& right);

private:
    template<typename T> [[nodiscard]] T const& checked() const
    {
        auto const* held = std::get_if<T>(&m_storage);
        assert(held && "JSON value of another kind");
        return *held;
    }
    template<typename T> [[nodiscard]] T& checked()
    {
        auto* held = std::get_if<T>(&m_storage);
        assert(held && "JSON value of another kind");
        return *held;
    }

    // The order of the alternatives is the order of `Kind`.
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Map> m_storage;
};

/// One entry of a map.
struct MapEntry {
    std::string key;
    Value value;

    friend bool operator==(MapEntry const&, MapEntry const&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) { }
inline Value::Value(bool value)
    : m_storage(value)
{
}
template<detail::Integer Integer>
inline Value::Value(Integer value)
    : m_storage(Number(value))
{
}
inline Value::Value(Number value)
    : m_storage(std::move(value))
{
}
inline Value::Value(std::string value)
    : m_storage(std::move(value))
{
}
inline Value::Value(std::string_view value)
    : m_storage(std::in_place_type<std::string>, value)
{
}
inline Value::Value(char const* value)
    : m_storage(std::in_place_type<std::string>, value)
{
}
inline Value::Value(Array value)
    : m_storage(std::move(value))
{
}
inline Value::Value(Map value)
    : m_storage(std::move(value))
{
}

inline bool operator==(Value const& left, Value const& right)
{
    return left.m_storage == right.m_storage;
}

inline std::size_t Map::size() const
{
    return m_entries.size();
}
inline bool Map::empty() const
{
    return m_entries.empty();
}
inline Map::const_iterator Map::begin() const
{
    return m_entries.begin();
}
inline Map::const_iterator Map::end() const
{
    return m_entries.end();
}

} // namespace platform::base::json
