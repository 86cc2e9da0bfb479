#pragma once

#include <string_view>

namespace tarn_core::text {

/// Whether the text is a decimal floating-point literal: an optional sign, digits with an optional point and fraction
/// (at least one digit), an optional exponent; or inf, infinity and nan in any letter case. No blanks.
bool is_float_text(std::string_view text);

} // namespace tarn_core::text
