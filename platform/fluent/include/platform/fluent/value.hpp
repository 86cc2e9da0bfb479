#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::fluent {

enum class Grouping {
    On, // digits grouped by the locale's separator ("1,234,567" in English)
    Off,
};

/// How a number is written. Without options a number shows up to three fraction digits, none when it is whole, and
/// grouped digits. The visible fraction digits also decide its plural category ("1" is one, "1.0" is other in English).
struct NumberOptions {
    std::optional<int> minimum_fraction_digits;
    std::optional<int> maximum_fraction_digits;
    Grouping grouping = Grouping::On;

    friend bool operator==(NumberOptions const&, NumberOptions const&) = default;
};

/// A numeric argument or literal.
struct Number {
    double value = 0;
    NumberOptions options;

    friend bool operator==(Number const&, Number const&) = default;
};

/// A value handed to a message: a text or a number.
class Value {
public:
    Value(std::string text) // NOLINT(google-explicit-constructor): values are built from texts and numbers in place.
        : m_value(std::move(text))
    {
    }
    Value(char const* text) // NOLINT(google-explicit-constructor)
        : m_value(std::string(text))
    {
    }
    Value(Number number) // NOLINT(google-explicit-constructor)
        : m_value(number)
    {
    }
    template<typename N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) Value(N number) // NOLINT(google-explicit-constructor)
        : m_value(Number { static_cast<double>(number), {} })
    {
    }

    /// The text, or null for a number.
    std::string const* text() const { return std::get_if<std::string>(&m_value); }
    /// The number, or null for a text.
    Number const* number() const { return std::get_if<Number>(&m_value); }

    friend bool operator==(Value const&, Value const&) = default;

private:
    std::variant<std::string, Number> m_value;
};

/// The named arguments of one formatting call, in the order they were set.
class Arguments {
public:
    Arguments() = default;
    Arguments(std::initializer_list<std::pair<std::string, Value>> entries);

    /// Sets the argument `name`, replacing an earlier value of that name.
    void set(std::string name, Value value);

    /// The argument `name`; null when it was not set.
    Value const* find(std::string_view name) const;

    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<std::pair<std::string, Value>> m_entries;
};

} // namespace platform::fluent
