#pragma once

#include <tarn_orm/schema/column.hpp>

#include <tarn_core/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::sql {

/// "json_each.value = <item>" for every piece of `text` split at each "," (pieces untrimmed, empty ones kept). The
/// item is the quoted piece; on an integer-list column (`List<u64>`, `List<i64>`, `List<u32>`, `List<i32>`) it is the
/// piece as a bare number, or NULL when the piece is no integer.
std::vector<std::string> text_equality_terms(schema::Column const& column, std::string_view text);

/// "json_each.value = <item>" for every item of `items`: a text item as `text_equality_terms` writes a piece, any
/// other item by `format_value` of the column.
std::vector<std::string> array_equality_terms(schema::Column const& column, tarn_core::json::Array const& items);

/// "<field> LIKE '%<piece>%'" for every piece of `text` split at each ","; "%" and "_" inside a piece stay wildcards.
std::vector<std::string> text_pattern_terms(std::string_view field, std::string_view text);

/// The literal of every item of `items`: a text quoted, any other item by `format_value` of the column.
std::vector<std::string> array_literal_items(schema::Column const& column, tarn_core::json::Array const& items);

} // namespace tarn_orm::sql
