/*
 * Builds the SQL condition for one filter entry, a field with its JSON value. format_filter sends
 * a null to IS NULL, a map to key lookups or to operators depending on the column type, and other
 * values to value_condition, which reads special words, comma lists and partial dates by filter
 * group. Literals come mostly from format_value and render_default_value, so they follow the
 * column's type. An operator that cannot be rendered is logged and left out instead of failing, so
 * the result can be an empty text.
 */
#include "tarn_orm/schema/column_filter.hpp"

#include <tarn_orm/sql/quote.hpp>
#include <tarn_orm/sql/terms.hpp>

#include <tarn_core/extension/json_value.hpp>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <fmt/format.h>

#include <array>
#include <optional>

namespace tarn_orm::schema {

namespace {

    using tarn_core::json::Value;

    constexpr std::string_view query_target = "tarn_orm::query";

    // The filter groups of the type names; they differ from the SQL-type groups (UUIDs and texts stand apart).
    enum class FilterGroup : std::uint8_t {
        Integer,
        Boolean,
        Date,
        Time,
        DateTime,
        Uuid,
        Text,
        Array,
        Map,
        Other,
    };

    // Uuid and text names are tested first because type_group would put both into Other. Float and
    // Bytes have no filter rules of their own and join Other.
    FilterGroup filter_group(std::string_view type_name)
    {
        if (type_name == "Uuid" || type_name == "Optional<Uuid>")
            return FilterGroup::Uuid;
        if (type_name == "String" || type_name == "Optional<String>")
            return FilterGroup::Text;
        switch (type_group(type_name)) {
        case TypeGroup::Integer:
            return FilterGroup::Integer;
        case TypeGroup::Boolean:
            return FilterGroup::Boolean;
        case TypeGroup::Date:
            return FilterGroup::Date;
        case TypeGroup::Time:
            return FilterGroup::Time;
        case TypeGroup::DateTime:
            return FilterGroup::DateTime;
        case TypeGroup::List:
            return FilterGroup::Array;
        case TypeGroup::Map:
            return FilterGroup::Map;
        case TypeGroup::Float:
        case TypeGroup::Bytes:
        case TypeGroup::Other:
            return FilterGroup::Other;
        }
        tarn_core::unreachable();
    }

    struct Operator {
        std::string_view key;
        std::string_view text;
    };

    // The texts also steer operator_condition, which compares them to pick a special form.
    // Changing "IN", "NOT IN", "ILIKE", "BETWEEN" or "json_array_length" here means changing the
    // matching branch there.
    constexpr std::array<Operator, 14> operators { {
        { "$eq", "=" },
        { "$ne", "<>" },
        { "$lt", "<" },
        { "$le", "<=" },
        { "$gt", ">" },
        { "$ge", ">=" },
        { "$in", "IN" },
        { "$nin", "NOT IN" },
        { "$is", "IS" },
        { "$betw", "BETWEEN" },
        { "$like", "LIKE" },
        { "$ilike", "ILIKE" },
        { "$rlike", "REGEXP" },
        { "$size", "json_array_length" },
    } };

    // The operator of a key: a listed key, or one of the operator texts written as the key itself. Any other key
    // would put caller text into the statement, so it has none.
    std::optional<std::string_view> operator_of(std::string_view key)
    {
        // The table's own text is returned, not the key, so the view outlives the caller's map.
        // Case counts: "IN" is found, "in" is not.
        for (auto const& entry : operators) {
            if (entry.key == key || entry.text == key)
                return entry.text;
        }
        return std::nullopt;
    }

    void warn_dropped(std::string_view field, std::string_view key, std::string_view reason)
    {
        TARN_WARN(query_target,
            { "message", fmt::format("drop the `{}` operator of the filter on `{}`: {}", key, field, reason) });
    }

    // Points at the text inside `value`. A map without a textual `$subquery` gives null and is
    // then handled as an ordinary operand.
    std::string const* subquery_of(Value const& value)
    {
        if (!value.is_map())
            return nullptr;
        auto const* subquery = value.as_map().find("$subquery");
        return subquery != nullptr && subquery->is_string() ? &subquery->as_string() : nullptr;
    }

    // Whether the text is one parenthesised group: "(a) (b)" opens and closes twice and is not.
    bool is_parenthesized(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
            text.remove_suffix(1);
        if (text.size() < 2 || text.front() != '(' || text.back() != ')')
            return false;
        int depth = 0;
        // Holds the open quote character, since a parenthesis within quotes does not count:
        // "(SELECT ')')" is one group. A doubled quote closes and reopens at once, so it needs no
        // case of its own.
        char quote = 0;
        for (std::size_t index = 0; index < text.size(); ++index) {
            char const character = text[index];
            if (quote != 0) {
                if (character == quote)
                    quote = 0;
                continue;
            }
            if (character == '\'' || character == '"' || character == '`') {
                quote = character;
                continue;
            }
            if (character == '(')
                ++depth;
            // A return to depth zero before the last character means that the first group has
            // ended early. As the text starts with "(", this also stops the depth from going below
            // zero.
            if (character == ')' && --depth == 0 && index + 1 != text.size())
                return false;
        }
        return depth == 0;
    }

    std::string literal(Column const& column, Value const& value)
    {
        return format_value(column, &value);
    }

    // The terms name columns of json_tree, not the field, so the surrounding statement must bring
    // json_tree into scope. {"a": 1, "b": "x"} asks for key 'a' with 1 or key 'b' with 'x'; AND
    // binds tighter than OR, so the terms need no parentheses of their own.
    std::string map_column_condition(Column const& column, tarn_core::json::Map const& entries)
    {
        std::vector<std::string> terms;
        terms.reserve(entries.size());
        for (auto const& [key, value] : entries) {
            terms.push_back(fmt::format(
                "json_tree.key = {} AND json_tree.value = {}", sql::quote_string(key), literal(column, value)));
        }
        return sql::wrap_parens(std::move(terms), " OR ");
    }

    // Gives no value when the operator is to be dropped, after a warning; the other operators of
    // the same map still apply.
    std::optional<std::string> operator_condition(Column const& column, std::string_view field,
        std::string const& quoted, std::string_view key, Value const& operand)
    {
        auto const op = operator_of(key);
        if (!op) {
            warn_dropped(field, key, "unknown operator");
            return std::nullopt;
        }
        // Tested before the operator forms, as a subquery operand is a map and IN would turn it
        // away for not being an array.
        if (auto const* subquery = subquery_of(operand)) {
            // A subquery stands in parentheses wherever SQL expects an expression ("= (SELECT 1)"); one written with
            // them keeps them, so "IN (SELECT ...)" does not become a list of one scalar subquery.
            if (is_parenthesized(*subquery))
                return fmt::format("{} {} {}", quoted, *op, *subquery);
            return fmt::format("{} {} ({})", quoted, *op, *subquery);
        }
        if (*op == "IN" || *op == "NOT IN") {
            if (!operand.is_array()) {
                warn_dropped(field, key, "the operand is no array");
                return std::nullopt;
            }
            auto const& items = operand.as_array();
            // Nothing is in an empty list and everything is outside it, so a constant replaces the
            // empty parentheses, which standard SQL does not allow.
            if (items.empty())
                return std::string(*op == "IN" ? "FALSE" : "TRUE");
            std::vector<std::string> literals;
            literals.reserve(items.size());
            for (auto const& item : items)
                literals.push_back(literal(column, item));
            return fmt::format("{} {} ({})", quoted, *op, fmt::join(literals, ", "));
        }
        // SQLite has no ILIKE, so both sides are lowered.
        if (*op == "ILIKE")
            return fmt::format("LOWER({}) LIKE LOWER({})", quoted, literal(column, operand));
        // Bounds come as an array of two or as a value that parse_str_array turns into two. The
        // parentheses keep BETWEEN's own AND apart from the one that joins the conditions.
        if (*op == "BETWEEN") {
            if (operand.is_array()) {
                auto const& bounds = operand.as_array();
                if (bounds.size() != 2) {
                    warn_dropped(field, key, "not two bounds");
                    return std::nullopt;
                }
                return fmt::format(
                    "({} BETWEEN {} AND {})", quoted, literal(column, bounds[0]), literal(column, bounds[1]));
            }
            auto const bounds = tarn_core::extension::JsonValueExt::parse_str_array(operand);
            if (!bounds || bounds->size() != 2) {
                warn_dropped(field, key, "not two bounds");
                return std::nullopt;
            }
            return fmt::format("({} BETWEEN {} AND {})", quoted, render_default_value(column, (*bounds)[0]),
                render_default_value(column, (*bounds)[1]));
        }
        if (*op == "json_array_length") {
            // The result can be absent or an error; both drop the operator.
            auto const size = tarn_core::extension::JsonValueExt::parse_u64(operand);
            if (!size || size->is_error()) {
                warn_dropped(field, key, "the operand is no unsigned integer");
                return std::nullopt;
            }
            return fmt::format("json_array_length({}) = {}", quoted, size->value());
        }
        return fmt::format("{} {} {}", quoted, *op, literal(column, operand));
    }

    std::string operator_map_condition(
        Column const& column, std::string_view field, std::string const& quoted, tarn_core::json::Map const& entries)
    {
        std::vector<std::string> conditions;
        for (auto const& [key, operand] : entries) {
            if (auto condition = operator_condition(column, field, quoted, key, operand))
                conditions.push_back(std::move(*condition));
        }
        // {"$ge": 18, "$lt": 65} gives two comparisons that must both hold. An empty map, or one
        // whose operators were dropped, joins to an empty text, which format_filter hands on as it
        // is.
        return fmt::format("{}", fmt::join(conditions, " AND "));
    }

    // Gives at least one piece and keeps empty ones: "a," gives "a" and "". The views point into
    // the memory behind `text`, which must outlive them.
    std::vector<std::string_view> pieces_of(std::string_view text)
    {
        std::vector<std::string_view> pieces;
        while (true) {
            auto const comma = text.find(',');
            pieces.push_back(text.substr(0, comma));
            if (comma == std::string_view::npos)
                return pieces;
            text.remove_prefix(comma + 1);
        }
    }

    std::vector<std::string> quoted_pieces(std::string_view text)
    {
        std::vector<std::string> quoted;
        for (auto const piece : pieces_of(text))
            quoted.push_back(sql::quote_string(piece));
        return quoted;
    }

    std::string text_condition(Column const& column, std::string const& quoted, std::string const& text)
    {
        // A missing value makes the comparison NULL, which is neither true nor false. IS FALSE
        // therefore leaves such rows out of "nonempty", and IS NOT FALSE below puts them under
        // "empty".
        if (text == "nonempty")
            return fmt::format("({} = '') IS FALSE", quoted);
        if (text == "empty")
            return fmt::format("({} = '') IS NOT FALSE", quoted);
        bool const list = text.find(',') != std::string::npos;
        // A fuzzy column searches for the text anywhere in the value, "ab" giving LIKE '%ab%';
        // other columns compare whole values, and "a,b" becomes IN ('a', 'b').
        if (fuzzy_search_enabled(column)) {
            if (list)
                return fmt::format("({})", fmt::join(sql::text_pattern_terms(quoted, text), " OR "));
            return fmt::format("{} LIKE {}", quoted, sql::quote_string("%" + text + "%"));
        }
        if (list)
            return fmt::format("{} IN ({})", quoted, fmt::join(quoted_pieces(text), ", "));
        return fmt::format("{} = {}", quoted, sql::quote_string(text));
    }

    // A bool, number, text or array on a column without an operator map.
    std::string value_condition(Column const& column, std::string const& quoted, Value const& value)
    {
        // The attribute passes over the lists, ranges and type rules below: "a,b" on a text column
        // is compared as one text.
        if (column.extra.contains("exact_filter")) {
            // "= NULL" is never true in SQL; the null literal asks for the rows without a value.
            auto const rendered = literal(column, value);
            if (rendered == "NULL")
                return fmt::format("{} IS NULL", quoted);
            return fmt::format("{} = {}", quoted, rendered);
        }
        std::string const* text = value.is_string() ? &value.as_string() : nullptr;
        // Checked ahead of the type switch, so the two words work alike whatever the column type
        // and are not compared as plain texts.
        if (text != nullptr && *text == "not_null")
            return fmt::format("{} IS NOT NULL", quoted);
        if (text != nullptr && *text == "null")
            return fmt::format("{} IS NULL", quoted);
        // A half-open range: "today,tomorrow" takes in the start and leaves out the end, so
        // adjoining ranges share no row. The cut is at the first comma. String columns with a date
        // format come here too, with quoted bounds.
        if (text != nullptr && column.is_datetime_type()) {
            if (auto const comma = text->find(','); comma != std::string::npos) {
                auto const low = render_default_value(column, std::string_view(*text).substr(0, comma));
                auto const high = render_default_value(column, std::string_view(*text).substr(comma + 1));
                return fmt::format("{0} >= {1} AND {0} < {2}", quoted, low, high);
            }
        }
        auto equal = [&] { return fmt::format("{} = {}", quoted, literal(column, value)); };
        // Reads a shortened date by its length: in a date column "2024-05" has 7 characters and is
        // compared with strftime('%Y-%m', ...), so the whole month matches. Lengths not listed are
        // compared directly. It dereferences `text`, so callers rule out null first.
        auto by_length = [&](std::initializer_list<std::pair<std::size_t, std::string_view>> formats) {
            auto const rendered = render_default_value(column, *text);
            for (auto const& [length, format] : formats) {
                if (text->size() == length)
                    return fmt::format("strftime('{}', {}) = {}", format, quoted, rendered);
            }
            return fmt::format("{} = {}", quoted, rendered);
        };
        switch (filter_group(column.type_name)) {
        case FilterGroup::Integer: {
            if (text == nullptr)
                return equal();
            if (*text == "nonzero")
                return fmt::format("{} <> 0", quoted);
            if (text->find(',') == std::string::npos)
                return fmt::format("{} = {}", quoted, render_default_value(column, *text));
            // A piece that is no integer turns into NULL, which matches no row: "1,x,3" gives IN
            // (1,NULL,3).
            std::vector<std::string> literals;
            for (auto const piece : pieces_of(*text))
                literals.push_back(render_default_value(column, piece));
            return fmt::format("{} IN ({})", quoted, fmt::join(literals, ","));
        }
        case FilterGroup::Boolean:
            // IS NOT TRUE also takes the rows without a value, so a filter for false finds them
            // along with the false ones.
            return quoted + (literal(column, value) == "TRUE" ? " IS TRUE" : " IS NOT TRUE");
        case FilterGroup::Date:
            return text == nullptr ? equal() : by_length({ { 4, "%Y" }, { 7, "%Y-%m" } });
        case FilterGroup::Time:
            return text == nullptr ? equal() : by_length({ { 2, "%H" }, { 5, "%H:%M" }, { 8, "%H:%M:%S" } });
        case FilterGroup::DateTime:
            return text == nullptr ? equal() : by_length({ { 4, "%Y" }, { 7, "%Y-%m" }, { 10, "%Y-%m-%d" } });
        case FilterGroup::Uuid:
            if (text == nullptr)
                return equal();
            if (text->find(',') != std::string::npos)
                return fmt::format("{} IN ({})", quoted, fmt::join(quoted_pieces(*text), ", "));
            return fmt::format("{} = {}", quoted, sql::quote_string(*text));
        case FilterGroup::Text:
            return text == nullptr ? equal() : text_condition(column, quoted, *text);
        case FilterGroup::Array:
            if (text != nullptr) {
                if (*text == "nonempty")
                    return fmt::format("json_array_length({}) > 0", quoted);
                return fmt::format("({})", fmt::join(sql::text_equality_terms(column, *text), " OR "));
            }
            if (value.is_array()) {
                // An empty list of alternatives matches no row.
                if (value.as_array().empty())
                    return "FALSE";
                return fmt::format("({})", fmt::join(sql::array_equality_terms(column, value.as_array()), " OR "));
            }
            return equal();
        case FilterGroup::Map:
        case FilterGroup::Other:
            return equal();
        }
        tarn_core::unreachable();
    }

} // namespace

std::string format_filter(Column const& column, std::string_view field, Value const& value)
{
    auto const quoted = sql::quote_identifier(field);
    if (value.is_null())
        return quoted + " IS NULL";
    if (value.is_map()) {
        // On a Map column the keys are keys of the stored JSON, so operators are not read there:
        // "$eq" would be looked up as a key.
        if (filter_group(column.type_name) == FilterGroup::Map)
            return map_column_condition(column, value.as_map());
        return operator_map_condition(column, field, quoted, value.as_map());
    }
    return value_condition(column, quoted, value);
}

// True for a text index or for the mere presence of the attribute, whatever its value.
bool fuzzy_search_enabled(Column const& column)
{
    return (column.index_type && *column.index_type == "text") || column.extra.contains("fuzzy_search");
}

} // namespace tarn_orm::schema
