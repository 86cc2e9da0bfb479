#pragma once

#include <tarn_orm/schema/column.hpp>

#include <tarn_core/json/value.hpp>

#include <string>
#include <string_view>

namespace tarn_orm::schema {

/// The SQL condition of one filter-map entry on a column: `field` is the key as written (quoted for the condition)
/// and `value` the filter value (a literal, a special text such as "not_null" or "nonempty", a comma list, an
/// operator map, or on a `Map` column an object of JSON keys and values). The empty text when nothing renders.
/// Operator entries whose operand has the wrong kind, and unknown operator keys, are dropped with a WARN under
/// `tarn_orm::query`; the rest of the map still renders. A `$subquery` operand is written as SQL unchanged: it comes
/// from program code only, never from user input.
std::string format_filter(Column const& column, std::string_view field, tarn_core::json::Value const& value);

/// Whether text filters on the column match with LIKE: its index type is "text" or it has the `fuzzy_search`
/// attribute.
bool fuzzy_search_enabled(Column const& column);

} // namespace tarn_orm::schema
