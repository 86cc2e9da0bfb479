#pragma once

#include <tarn_orm/query/query.hpp>

#include <string>
#include <string_view>

namespace tarn_orm::query {

/// The SELECT list of a query of the model named `model_name`: "*" without fields; otherwise each field joined by
/// ", ": "<alias>:<expression>" gives the expression, " AS " and the trimmed alias quoted; a field holding a double
/// quote is raw SQL written unchanged; a dotted name is quoted part by part; a plain name is qualified by the model.
/// Expressions and raw fields are written as SQL: program code only, never user input.
std::string format_fields(std::string_view model_name, Query const& query);

} // namespace tarn_orm::query
