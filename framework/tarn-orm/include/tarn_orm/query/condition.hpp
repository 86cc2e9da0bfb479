#pragma once

#include <tarn_orm/schema/model.hpp>

#include <tarn_core/json/value.hpp>

#include <string>
#include <string_view>

namespace tarn_orm::query {

/// The model's column that a filter key names: the column's name, or the model name or table name, "." and the
/// column's name; null for every other key.
schema::Column const* find_column(schema::Model const& model, std::string_view key);

/// The condition of a dotted key that names no column: "<Map column>.<path>" compares
/// json_extract(`<model>`.`<column>`, '$.<path>') with the value; any other key is a qualified name of another table
/// ("project.name"). A value is a literal or an operator map of `$eq`, `$ne`, `$lt`, `$le`, `$gt`, `$ge`, `$in` and
/// `$nin` (any other key compares with "="); `$in` and `$nin` take an array (a value list) or a `$subquery`. The
/// empty text when nothing renders. Keys whose path holds characters other than ASCII letters, digits, "_", ".",
/// "[" and "]", or whose qualified parts are not plain names, and `$in` operands that are neither, are dropped with
/// a WARN under `tarn_orm::query`. A `$subquery` is written unchanged: program code only, never user input.
std::string format_condition(schema::Model const& model, std::string_view key, tarn_core::json::Value const& value);

/// `expression` compared with a JSON value by `op`: NULL and the text "null" give "IS NULL", "not_null" "IS NOT NULL",
/// booleans "= TRUE" or "= FALSE", the texts "true" and "false" "= true" or "= false", numbers and numeric texts
/// their number, other texts their quoted form, arrays and maps their quoted compact JSON. `op` is written as given.
std::string format_value_condition(
    std::string_view expression, std::string_view op, tarn_core::json::Value const& value);

} // namespace tarn_orm::query
