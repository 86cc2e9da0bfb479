#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The small JSON reader and writer of the page protocol: batches going to the page, events and answers coming
// back. Numbers are doubles (the page's own number type); object members keep their order.
namespace platform::reactive::json {

class Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
public:
    Value() = default;
    explicit Value(bool flag) : m_data(flag) { }
    explicit Value(double number) : m_data(number) { }
    explicit Value(std::string text) : m_data(std::move(text)) { }
    explicit Value(Array array) : m_data(std::make_shared<Array>(std::move(array))) { }
    explicit Value(Object object) : m_data(std::make_shared<Object>(std::move(object))) { }

    bool is_null() const { return std::holds_alternative<std::monostate>(m_data); }
    bool is_bool() const { return std::holds_alternative<bool>(m_data); }
    bool is_number() const { return std::holds_alternative<double>(m_data); }
    bool is_string() const { return std::holds_alternative<std::string>(m_data); }
    bool is_array() const { return std::holds_alternative<std::shared_ptr<Array>>(m_data); }
    bool is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(m_data); }

    bool as_bool(bool fallback = false) const { return is_bool() ? std::get<bool>(m_data) : fallback; }
    double as_number(double fallback = 0) const { return is_number() ? std::get<double>(m_data) : fallback; }
    std::string const& as_string() const;
    Array const& as_array() const;
    Object const& as_object() const;

    /// The member `name` of an object, or nullptr when this is no object or has no such member.
    Value const* find(std::string_view name) const;
    /// The text of member `name`, or the empty text.
    std::string const& string_at(std::string_view name) const;
    double number_at(std::string_view name, double fallback = 0) const;
    bool bool_at(std::string_view name, bool fallback = false) const;

private:
    std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> m_data;
};

/// Parses one JSON document; nullopt when the text is not valid JSON or nests deeper than 64 levels.
std::optional<Value> parse(std::string_view text);

/// Appends `text` as a JSON string literal (quotes included); invalid UTF-8 bytes become U+FFFD.
void append_string(std::string& out, std::string_view text);
/// Appends an integer as a JSON number.
void append_integer(std::string& out, std::int64_t number);
/// Appends a number in the shortest form that reads back to the same double.
void append_number(std::string& out, double number);
/// Appends a value as JSON text.
void append_value(std::string& out, Value const& value);

} // namespace platform::reactive::json
