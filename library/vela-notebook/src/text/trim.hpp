#pragma once

#include <string_view>

namespace vela_notebook::text {

/// `text` without leading and trailing Unicode white space (the characters of the White_Space property); bytes that
/// are not valid UTF-8 are kept.
std::string_view trim_white_space(std::string_view text);

} // namespace vela_notebook::text
