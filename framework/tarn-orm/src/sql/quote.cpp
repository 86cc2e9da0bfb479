/*
 * Builds pieces of SQL text from names, strings and JSON values. Names go between backticks and
 * strings between single quotes, and a quote character inside the text is doubled so that it
 * cannot end the literal early. JSON values are turned into literals by kind, with strings, arrays
 * and maps ending up in the string quoting. The functions share no state and return new strings.
 */
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/extension/json_value.hpp>
#include <tarn_core/json/write.hpp>
#include <tarn_core/unreachable.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

namespace tarn_orm::sql {

namespace {

    // Adds no outer quotes; the caller does. With a single quote as `quote`, it's becomes it''s.
    void append_doubled(std::string& output, std::string_view text, char quote)
    {
        for (char const character : text) {
            output.push_back(character);
            if (character == quote)
                output.push_back(quote);
        }
    }

} // namespace

// Each dot splits the name, so a.b becomes `a`.`b`, and a dot can't be part of a single quoted
// name. An empty name yields two backticks.
std::string quote_identifier(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('`');
    for (char const character : name) {
        if (character == '.') {
            quoted.append("`.`");
            continue;
        }
        quoted.push_back(character);
        if (character == '`')
            quoted.push_back('`');
    }
    quoted.push_back('`');
    return quoted;
}

// One backtick anywhere marks the text as already quoted, and it is returned unchanged.
std::string quote_expression(std::string_view expression)
{
    if (expression.find('`') != std::string_view::npos)
        return std::string(expression);
    return quote_identifier(expression);
}

std::string quote_table_name(std::string_view name)
{
    return quote_identifier(name);
}

std::string quote_string(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    append_doubled(quoted, text, '\'');
    quoted.push_back('\'');
    return quoted;
}

// No terms give an empty string and a single term stays bare. With " OR " as separator, a and b
// give (a OR b); the separator must bring its own spaces.
std::string wrap_parens(std::vector<std::string> terms, std::string_view separator)
{
    if (terms.empty())
        return {};
    if (terms.size() == 1)
        return std::move(terms.front());
    return fmt::format("({})", fmt::join(terms, separator));
}

// Needs both keys; if either can't be read, the result is nullopt.
std::optional<std::string> format_field_list(tarn_core::json::Map const& map)
{
    using tarn_core::extension::JsonObjectExt;
    auto fields = JsonObjectExt::parse_str_array(map, "$fields");
    if (!fields)
        return std::nullopt;
    auto search = JsonObjectExt::parse_string(map, "$search");
    if (!search)
        return std::nullopt;
    return fmt::format("{} MATCH {}", fmt::join(*fields, ", "), quote_string(*search));
}

// `expression` is inserted as given, so it must already be SQL.
std::string format_coalesce(std::string_view expression, tarn_core::json::Value const& default_value)
{
    return fmt::format("coalesce({}, {})", expression, json_literal(default_value));
}

std::string json_literal(tarn_core::json::Value const& value)
{
    using tarn_core::json::Kind;
    switch (value.kind()) {
    case Kind::Null:
        return "NULL";
    case Kind::Boolean:
        return value.as_bool() ? "TRUE" : "FALSE";
    case Kind::Number:
        return number_text(value.as_number());
    case Kind::String:
        return quote_string(value.as_string());
    // Containers are stored as their JSON text, in one string literal.
    case Kind::Array:
    case Kind::Map:
        return quote_string(tarn_core::json::write(value));
    }
    tarn_core::unreachable();
}

std::string number_text(tarn_core::json::Number const& number)
{
    auto const text = number.text();
    auto const* end = text.data() + text.size();
    if (std::int64_t signed_value = 0; std::from_chars(text.data(), end, signed_value).ptr == end)
        return std::to_string(signed_value);
    if (std::uint64_t unsigned_value = 0; std::from_chars(text.data(), end, unsigned_value).ptr == end)
        return std::to_string(unsigned_value);
    // A number such as 1.5 stops both parses at the point and keeps its own spelling.
    return std::string(text);
}

} // namespace tarn_orm::sql
