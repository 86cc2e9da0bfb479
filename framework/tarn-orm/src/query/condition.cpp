/*
 * Turns one filter key and its JSON value into an SQL condition. format_condition first decides
 * what a dotted key means: a path into a JSON column, or a qualified name that is quoted as it
 * stands. It then compares the resulting expression with a plain value, or joins the conditions of
 * the operator entries with AND. JSON paths get their scalar literals from format_value_condition,
 * qualified names from qualified_literal. An empty result means no condition, and the filter code
 * leaves it out.
 */
#include <tarn_orm/query/condition.hpp>

#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/json/write.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <array>
#include <optional>

namespace tarn_orm::query {

namespace {

    using tarn_core::json::Value;

    constexpr std::string_view query_target = "tarn_orm::query";

    std::string_view operator_of(std::string_view key)
    {
        struct Operator {
            std::string_view key;
            std::string_view text;
        };
        constexpr std::array<Operator, 8> operators { {
            { "$eq", "=" },
            { "$ne", "<>" },
            { "$lt", "<" },
            { "$le", "<=" },
            { "$gt", ">" },
            { "$ge", ">=" },
            { "$in", "IN" },
            { "$nin", "NOT IN" },
        } };
        for (auto const& entry : operators) {
            if (entry.key == key)
                return entry.text;
        }
        return "=";
    }

    bool is_name_character(char character)
    {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '_';
    }

    bool is_json_path(std::string_view path)
    {
        // The path ends up inside a JSON path string, so quotes, spaces and other signs are
        // refused; dots and brackets stay for nested members and array indexes, as in
        // `tags[0].name`.
        for (char const character : path) {
            if (!is_name_character(character) && character != '.' && character != '[' && character != ']')
                return false;
        }
        return !path.empty();
    }

    // Every "."-separated part a non-empty plain name.
    bool is_qualified_name(std::string_view key)
    {
        // A trailing dot is caught too: after `a.` the loop runs once more on an empty rest and
        // returns false. An empty key fails in the same way.
        while (true) {
            auto const dot = key.find('.');
            auto const part = key.substr(0, dot);
            if (part.empty())
                return false;
            for (char const character : part) {
                if (!is_name_character(character))
                    return false;
            }
            if (dot == std::string_view::npos)
                return true;
            key.remove_prefix(dot + 1);
        }
    }

    void warn_dropped(std::string_view key, std::string_view reason)
    {
        TARN_WARN(query_target, { "message", fmt::format("drop the filter on `{}`: {}", key, reason) });
    }

    std::string const* subquery_of(Value const& value)
    {
        if (!value.is_map())
            return nullptr;
        auto const* subquery = value.as_map().find("$subquery");
        return subquery != nullptr && subquery->is_string() ? &subquery->as_string() : nullptr;
    }

    // "<expression> IN (<literals>)"; FALSE for IN and TRUE for NOT IN of no values.
    std::string value_list(std::string_view expression, std::string_view op, tarn_core::json::Array const& items)
    {
        // Standard SQL has no empty value list, so the answer is written out: nothing is in an
        // empty list, and everything is outside it.
        if (items.empty())
            return op == "IN" ? "FALSE" : "TRUE";
        std::vector<std::string> literals;
        literals.reserve(items.size());
        for (auto const& item : items)
            literals.push_back(sql::json_literal(item));
        return fmt::format("{} {} ({})", expression, op, fmt::join(literals, ", "));
    }

    bool is_list_operator(std::string_view op)
    {
        return op == "IN" || op == "NOT IN";
    }

    // The literal of a value in the qualified-name form: texts quoted, scalars as their JSON text, arrays and maps as
    // quoted JSON text.
    std::string qualified_literal(Value const& value)
    {
        if (value.is_string() || value.is_array() || value.is_map())
            return sql::json_literal(value);
        if (value.is_number())
            return sql::number_text(value.as_number());
        return tarn_core::json::write(value);
    }

} // namespace

schema::Column const* find_column(schema::Model const& model, std::string_view key)
{
    auto const dot = key.find('.');
    if (dot == std::string_view::npos)
        return model.find_column(key);
    // Only the model's own names qualify; a key such as `Other.id` gives null even if the model
    // has an `id` column.
    auto const qualifier = key.substr(0, dot);
    if (qualifier != model.name() && qualifier != model.table_name())
        return nullptr;
    return model.find_column(key.substr(dot + 1));
}

std::string format_condition(schema::Model const& model, std::string_view key, Value const& value)
{
    auto const dot = key.find('.');
    schema::Column const* map_column = nullptr;
    if (dot != std::string_view::npos) {
        // Only the part before the first dot is looked up. With a `Map` column `meta`, the key
        // `meta.a.b` becomes column `meta` and path `a.b`, whereas `User.age` on a model without a
        // column `User` is treated as a qualified name.
        auto const* column = find_column(model, key.substr(0, dot));
        if (column != nullptr && column->type_name == "Map")
            map_column = column;
    }
    bool const json_path = map_column != nullptr;
    std::string expression;
    if (json_path) {
        auto const path = key.substr(dot + 1);
        if (!is_json_path(path)) {
            warn_dropped(
                key, "the JSON path holds characters other than letters, digits, \"_\", \".\", \"[\" and \"]\"");
            return {};
        }
        // The column is qualified with the model name, and the path gets the `$.` root: `a.b` is
        // passed to json_extract as the string `$.a.b`.
        expression = fmt::format("json_extract({}, {})", sql::quote_identifier(model.name() + "." + map_column->name),
            sql::quote_string(fmt::format("$.{}", path)));
    } else {
        if (!is_qualified_name(key)) {
            warn_dropped(key, "the key is no qualified column name");
            return {};
        }
        expression = sql::quote_identifier(key);
    }

    if (!value.is_map()) {
        if (json_path)
            return format_value_condition(expression, "=", value);
        return fmt::format("{} = {}", expression, qualified_literal(value));
    }
    std::vector<std::string> conditions;
    for (auto const& [operator_key, operand] : value.as_map()) {
        auto const op = operator_of(operator_key);
        // This comes before the list check, so `$in` and `$nin` accept a subquery as well as an
        // array. Its text is inserted as it is.
        if (auto const* subquery = subquery_of(operand)) {
            conditions.push_back(fmt::format("{} {} {}", expression, op, *subquery));
            continue;
        }
        // A list operator without a list is dropped with a warning, while the other operators on
        // the same key still apply.
        if (is_list_operator(op)) {
            if (!operand.is_array()) {
                warn_dropped(key, fmt::format("the `{}` operand is neither an array nor a subquery", operator_key));
                continue;
            }
            conditions.push_back(value_list(expression, op, operand.as_array()));
            continue;
        }
        if (json_path) {
            conditions.push_back(format_value_condition(expression, op, operand));
            continue;
        }
        // Here the value itself is the `$subquery` map, so the loop meets the marker as an
        // operator key, and its text is SQL rather than a string to quote.
        if (operand.is_string() && operator_key == "$subquery") {
            conditions.push_back(fmt::format("{} = {}", expression, operand.as_string()));
            continue;
        }
        conditions.push_back(fmt::format("{} {} {}", expression, op, qualified_literal(operand)));
    }
    return sql::wrap_parens(std::move(conditions), " AND ");
}

std::string format_value_condition(std::string_view expression, std::string_view op, Value const& value)
{
    using tarn_core::json::Kind;
    switch (value.kind()) {
    case Kind::Null:
        return fmt::format("{} IS NULL", expression);
    case Kind::Boolean:
        return fmt::format("{} = {}", expression, value.as_bool() ? "TRUE" : "FALSE");
    case Kind::Number:
        return fmt::format("{} {} {}", expression, op, sql::number_text(value.as_number()));
    // Texts can carry other types: `null` and `not_null` become null tests, and `true` or `false`
    // a boolean test. What reads as a number is compared as one, so `18` with `>` gives `> 18`. In
    // SQLite a number taken out of JSON does not equal the same digits as quoted text.
    case Kind::String: {
        auto const& text = value.as_string();
        if (text == "not_null")
            return fmt::format("{} IS NOT NULL", expression);
        if (text == "null")
            return fmt::format("{} IS NULL", expression);
        if (text == "true" || text == "false")
            return fmt::format("{} = {}", expression, text);
        if (auto number = tarn_core::json::Number::from_text(text))
            return fmt::format("{} {} {}", expression, op, sql::number_text(*number));
        return fmt::format("{} {} {}", expression, op, sql::quote_string(text));
    }
    case Kind::Array:
    case Kind::Map:
        return fmt::format("{} {} {}", expression, op, sql::json_literal(value));
    }
    return {};
}

} // namespace tarn_orm::query
