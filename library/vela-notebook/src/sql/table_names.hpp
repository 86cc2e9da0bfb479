#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::sql {

/// The names a query may read as tables, in order of first appearance without repeats: every bare name (letters,
/// digits and "_", joined by ".") and every double-quoted name outside string literals and comments. It is a
/// superset of the query's tables, which the engine's parser decides at run time; "input", which stands for the value
/// of the cell above, counts only right after FROM or JOIN, so a column of that name does not ask for it.
/// Never fails; any bytes can be scanned.
[[nodiscard]] std::vector<std::string> sql_name_candidates(std::string_view source);

} // namespace vela_notebook::sql
