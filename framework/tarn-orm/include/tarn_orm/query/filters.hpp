#pragma once

#include <tarn_orm/query/query.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarn_orm::query {

/// A group of filter maps joined by `separator` (" AND " or " OR "): each map's conditions (its column keys,
/// dotted keys and nested `$and`, `$or`, `$not`, `$nor` groups, in key order) joined by " AND ", parenthesised when
/// there are two or more; items that are not maps are skipped with a WARN under `tarn_orm::query`, maps without a
/// condition are skipped. The empty text when no item gives a condition. Nested groups follow the logical
/// identities: an empty `$and` or `$nor` adds nothing, an empty `$or` or `$not` adds FALSE.
std::string format_logical_filter(
    schema::Model const& model, tarn_core::json::Array const& items, std::string_view separator);

/// The tail of a statement from the query's filter map: "WHERE " and the conditions joined by " AND " (column keys
/// by `format_filter`, dotted keys by `format_condition`, `$and`, `$or`, `$not` groups, `$rand` sampling and the
/// `$text` match), then " GROUP BY " for `$group` and " HAVING " for `$having` beside it. The empty text when
/// nothing renders. An empty `$and` adds nothing, an empty `$or` or `$not` adds FALSE, an empty `$having` adds no
/// HAVING clause. `$text` and `$subquery` entries are written as SQL: program code only, never user input.
std::string format_filters(schema::Model const& model, Query const& query);

/// "ORDER BY " and every sort entry (quoted field, " ASC" or " DESC", " NULLS FIRST" or " NULLS LAST" when set)
/// joined by ", "; the empty text without sort entries.
std::string format_sort_order(Query const& query);

/// "LIMIT <limit> OFFSET <offset>" with each clamped to the signed 64-bit range SQLite reads, or the empty text
/// when the limit is 0 or the largest 64-bit value.
std::string format_pagination(Query const& query);

} // namespace tarn_orm::query
