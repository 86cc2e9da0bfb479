#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::sql {

/// The table names a query reads, in order of appearance with repeats: each run of letters, digits, "_" and "."
/// that follows FROM or JOIN (any case, after white space) and is itself followed by ";", white space or a line end.
/// A comma-separated list, a subquery or a quoted name after the keyword yields nothing. Never fails.
[[nodiscard]] std::vector<std::string> sql_table_names(std::string_view source);

} // namespace vela_notebook::sql
