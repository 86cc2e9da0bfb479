#pragma once

#include <tarn_core/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_orm::sql {

/// A column name (or a dotted name: every "."-separated part on its own) between backquotes; a backquote inside a
/// name is doubled, so no name can end the quoting early.
std::string quote_identifier(std::string_view name);

/// A projection expression written by program code: a text that holds a backquote is taken as already quoted and
/// returned unchanged; any other text is quoted by `quote_identifier`. Never pass text built from user input: the
/// unchanged text is written into the statement as SQL.
std::string quote_expression(std::string_view expression);

/// A table name quoted like `quote_identifier`: every "."-separated part between backquotes.
std::string quote_table_name(std::string_view name);

/// A text as an SQL string literal: between single quotes, every single quote doubled; nothing else escaped.
std::string quote_string(std::string_view text);

/// The terms joined by `separator`: the empty text for none, the one term unchanged for one, and "(" + the terms
/// joined + ")" for two or more.
std::string wrap_parens(std::vector<std::string> terms, std::string_view separator);

/// The full-text condition of a `$text` filter: the field names of `$fields` joined with ", ", " MATCH " and the
/// quoted `$search` text; none when either entry is missing or empty. The field names are written unquoted, so
/// `$text` filters come from program code only, never from user input.
std::optional<std::string> format_field_list(tarn_core::json::Map const& map);

/// "coalesce(<expression>, <literal>)": the default as NULL, TRUE, FALSE, a number's text, a quoted text, or the
/// quoted compact JSON of an array or map. The expression is written unchanged (program code only).
std::string format_coalesce(std::string_view expression, tarn_core::json::Value const& default_value);

/// The SQL literal of a JSON value on its own: NULL, TRUE, FALSE, a number's text, a quoted text, or the quoted
/// compact JSON text of an array or map.
std::string json_literal(tarn_core::json::Value const& value);

/// The text of a JSON number for SQL: an integer that fits 64 bits in plain decimal form ("-0" gives "0"), any
/// other number as written.
std::string number_text(tarn_core::json::Number const& number);

} // namespace tarn_orm::sql
