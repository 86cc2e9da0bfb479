/*
 * Builds the WHERE, GROUP BY, HAVING, ORDER BY and LIMIT clauses of an SQL query. format_filters
 * walks the filter map, sends each key to the group, sampling, text or column code, and joins the
 * conditions with AND. Groups recurse between group_condition and format_group, which carry the
 * depth along. Conditions that come out absent or empty are left out by add_condition. Sorting and
 * pagination are formatted apart from the filters.
 */
#include "tarn_orm/query/filters.hpp"

#include <tarn_orm/query/condition.hpp>
#include <tarn_orm/schema/column_filter.hpp>
#include <tarn_orm/sql/quote.hpp>

#include <tarn_core/extension/json_value.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarn_orm::query {

namespace {

    using tarn_core::json::Map;
    using tarn_core::json::Value;

    constexpr std::string_view query_target = "tarn_orm::query";

    // Deeper than any query a program builds; a filter map read from outside input may nest as deep as its reader
    // allows, and the statement would nest as deep again.
    constexpr std::size_t max_group_depth = 32;

    // Declared ahead because group_condition and format_group call each other.
    std::string format_group(
        schema::Model const& model, tarn_core::json::Array const& items, std::string_view separator, std::size_t depth);

    std::string const* subquery_of(Value const& value)
    {
        if (!value.is_map())
            return nullptr;
        auto const* subquery = value.as_map().find("$subquery");
        return subquery != nullptr && subquery->is_string() ? &subquery->as_string() : nullptr;
    }

    // The condition of a group key with an array: none for an empty AND (or NOR), FALSE for an empty OR (or NOT).
    // A group nested too deep matches nothing, whatever it says: its rows are never given out by mistake.
    std::optional<std::string> group_condition(
        schema::Model const& model, std::string_view key, tarn_core::json::Array const& items, std::size_t depth)
    {
        // The outermost group has depth 1 and each nested one adds 1, so depth 32 is still
        // formatted and depth 33 is not.
        if (depth > max_group_depth) {
            TARN_WARN(query_target,
                { "message",
                    fmt::format("match nothing for a filter group nested more than {} levels deep", max_group_depth) });
            return std::string("FALSE");
        }
        // Two flags cover the four keys: `$nor` sets both, giving NOT (a OR b), while `$not` is
        // only negated, giving NOT (a AND b).
        bool const negated = key == "$not" || key == "$nor";
        bool const disjunction = key == "$or" || key == "$nor";
        auto group = format_group(model, items, disjunction ? " OR " : " AND ", depth);
        if (group.empty()) {
            // Of no members an AND holds and an OR does not.
            bool const holds = disjunction == negated;
            if (holds)
                return std::nullopt;
            return std::string("FALSE");
        }
        if (negated)
            return fmt::format("(NOT {})", group);
        return group;
    }

    bool is_group_key(std::string_view key, bool nested)
    {
        return key == "$and" || key == "$or" || key == "$not" || (nested && key == "$nor");
    }

    // The condition of a column key or a dotted key; none for any other key.
    std::optional<std::string> key_condition(schema::Model const& model, std::string_view key, Value const& value)
    {
        // The model's own columns come first, since format_filter works from the column itself.
        // Dotted keys that name none, such as a JSON path or a column of another model, go to
        // format_condition; an undotted unknown key gives no condition.
        if (auto const* column = find_column(model, key)) {
            if (auto const* subquery = subquery_of(value))
                return fmt::format("{} = {}", sql::quote_identifier(key), *subquery);
            return schema::format_filter(*column, key, value);
        }
        if (key.find('.') != std::string_view::npos)
            return format_condition(model, key, value);
        return std::nullopt;
    }

    void add_condition(std::vector<std::string>& conditions, std::optional<std::string> condition)
    {
        // An empty text would leave a bare AND or OR between its neighbours once joined.
        if (condition && !condition->empty())
            conditions.push_back(std::move(*condition));
    }

    std::string sample_condition(double fraction)
    {
        // SQLite's random() gives a signed 64-bit integer, so its absolute value spreads over 2^63
        // steps and the fraction scales to a threshold. A fraction of 0.25 gives 2^61, or
        // 2305843009213693952, which about a quarter of the rows fall below.
        constexpr double scale = 9223372036854775808.0; // 2^63
        auto const scaled = fraction * scale;
        std::int64_t threshold = 0;
        // The range is tested before the cast, because converting a double outside the int64 range
        // is undefined in C++. A fraction of 1 or more lands on the largest integer, and NaN on 0,
        // which no row passes.
        if (std::isnan(scaled))
            threshold = 0;
        else if (scaled >= scale)
            threshold = std::numeric_limits<std::int64_t>::max();
        else if (scaled <= -scale)
            threshold = std::numeric_limits<std::int64_t>::min();
        else
            threshold = static_cast<std::int64_t>(scaled);
        return fmt::format("abs(random()) < {}", threshold);
    }

} // namespace

namespace {

    std::string format_group(
        schema::Model const& model, tarn_core::json::Array const& items, std::string_view separator, std::size_t depth)
    {
        std::vector<std::string> members;
        for (auto const& item : items) {
            if (!item.is_map()) {
                TARN_WARN(query_target, { "message", "skip a filter group item that is no map" });
                continue;
            }
            std::vector<std::string> conditions;
            // Entries within one map are joined with AND, whatever the separator between maps is.
            // With OR, a map of a and b followed by a map of c gives (a AND b) OR c.
            for (auto const& [key, value] : item.as_map()) {
                if (is_group_key(key, true)) {
                    if (value.is_array())
                        add_condition(conditions, group_condition(model, key, value.as_array(), depth + 1));
                    continue;
                }
                add_condition(conditions, key_condition(model, key, value));
            }
            // A map that yields no condition adds no member, so a group can end up empty although
            // its array is not.
            if (!conditions.empty())
                members.push_back(sql::wrap_parens(std::move(conditions), " AND "));
        }
        return sql::wrap_parens(std::move(members), separator);
    }

} // namespace

std::string format_logical_filter(
    schema::Model const& model, tarn_core::json::Array const& items, std::string_view separator)
{
    return format_group(model, items, separator, 1);
}

std::string format_filters(schema::Model const& model, Query const& query)
{
    auto const& filters = query.filters;
    if (filters.empty())
        return {};
    std::vector<std::string> conditions;
    for (auto const& [key, value] : filters) {
        // The `$` keys with a meaning of their own have to be handled before the general `$` check
        // below, which passes over the rest. `$group` and `$having` are among those and are read
        // after the loop.
        if (is_group_key(key, false)) {
            if (value.is_array())
                add_condition(conditions, group_condition(model, key, value.as_array(), 1));
            continue;
        }
        if (key == "$rand") {
            auto const fraction = tarn_core::extension::JsonValueExt::parse_f64(value);
            if (fraction && !fraction->is_error())
                conditions.push_back(sample_condition(fraction->value()));
            continue;
        }
        if (key == "$text") {
            if (value.is_map())
                add_condition(conditions, sql::format_field_list(value.as_map()));
            continue;
        }
        if (key.starts_with('$'))
            continue;
        add_condition(conditions, key_condition(model, key, value));
    }

    std::string clauses;
    if (!conditions.empty())
        clauses = fmt::format("WHERE {}", fmt::join(conditions, " AND "));
    auto const groups = tarn_core::extension::JsonObjectExt::parse_str_array(filters, "$group");
    // HAVING is read only past this point, so `$having` without `$group` has no effect.
    if (!groups)
        return clauses;
    std::vector<std::string> quoted;
    quoted.reserve(groups->size());
    for (auto const& name : *groups)
        quoted.push_back(sql::quote_identifier(name));
    clauses.append(fmt::format(" GROUP BY {}", fmt::join(quoted, ", ")));
    if (auto const* having = filters.find("$having"); having != nullptr && having->is_array()) {
        auto condition = format_logical_filter(model, having->as_array(), " AND ");
        if (!condition.empty())
            clauses.append(" HAVING ").append(condition);
    }
    return clauses;
}

std::string format_sort_order(Query const& query)
{
    if (query.sort_order.empty())
        return {};
    std::vector<std::string> entries;
    entries.reserve(query.sort_order.size());
    for (auto const& entry : query.sort_order) {
        auto text = sql::quote_identifier(entry.field);
        text.append(entry.descending ? " DESC" : " ASC");
        // Without a stated placement the database's default order of nulls applies.
        if (entry.nulls)
            text.append(*entry.nulls == Nulls::First ? " NULLS FIRST" : " NULLS LAST");
        entries.push_back(std::move(text));
    }
    return fmt::format("ORDER BY {}", fmt::join(entries, ", "));
}

std::string format_pagination(Query const& query)
{
    // Both 0 and the largest value stand for no limit, and the offset is then not written either.
    if (query.limit == 0 || query.limit == std::numeric_limits<std::uint64_t>::max())
        return {};
    // SQLite reads both as signed 64-bit integers and refuses larger literals; past that range every row is meant.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return fmt::format("LIMIT {} OFFSET {}", std::min(query.limit, largest), std::min(query.offset, largest));
}

} // namespace tarn_orm::query
