#pragma once

#include <string_view>
#include <vector>

namespace tarn_core::helper {

/// Splits `text` at `separator` outside brackets ("()", "[]", "{}"), keeping empty pieces and blanks. A closing
/// bracket that does not match, or brackets left open at the end, cut the result short: only the pieces completed
/// before are returned.
std::vector<std::string_view> split_str_array(std::string_view text, char separator);

} // namespace tarn_core::helper
