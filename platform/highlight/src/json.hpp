#pragma once

#include "platform/highlight/result.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::highlight::json {

/// A parsed JSON value. Grammars only need strings, booleans, arrays and objects; numbers keep their text.
class Value {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Value() = default;

    static Value boolean(bool flag);
    static Value number(std::string text);
    static Value string(std::string text);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<std::pair<std::string, Value>> members);

    Kind kind() const { return m_kind; }
    bool is_string() const { return m_kind == Kind::String; }
    bool is_array() const { return m_kind == Kind::Array; }
    bool is_object() const { return m_kind == Kind::Object; }

    /// The text of a string or the literal text of a number; empty for other kinds.
    std::string const& text() const { return m_text; }
    bool as_bool() const { return m_kind == Kind::Boolean && m_flag; }
    std::vector<Value> const& items() const { return m_items; }
    std::vector<std::pair<std::string, Value>> const& members() const { return m_members; }

    /// The member called `key` of an object (the last one when repeated), or null.
    Value const* find(std::string_view key) const;
    /// The string member called `key`, or null when missing or not a string.
    std::string const* find_string(std::string_view key) const;

private:
    Kind m_kind = Kind::Null;
    bool m_flag = false;
    std::string m_text;
    std::vector<Value> m_items;
    std::vector<std::pair<std::string, Value>> m_members;
};

/// Parses a whole JSON document (RFC 8259; nesting is limited so hostile input cannot exhaust the stack).
Result<Value> parse(std::string_view text);

} // namespace platform::highlight::json
