#pragma once

#include <string_view>

namespace tarn_core::text {

/// `text` without leading and trailing Unicode white space (the White_Space property); invalid UTF-8 is kept.
std::string_view trim_white_space(std::string_view text);

} // namespace tarn_core::text
