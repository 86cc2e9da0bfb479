#pragma once

#include <tarn_core/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::text {

/// Why a text is not a floating-point number; converts into `error::Error` with the reader's text.
struct ParseFloatFailure {
    bool empty;
};

std::string error_text(ParseFloatFailure const& failure);
std::optional<std::string> error_cause(ParseFloatFailure const& failure);

/// Reads a decimal floating-point text: optional sign, digits with an optional fraction and exponent (at least one
/// digit before or after the dot), or inf, infinity and nan in any letter case; no blanks. Too large values give
/// infinity, too small ones zero. Independent of the C locale.
Result<double, ParseFloatFailure> parse_f64(std::string_view text);
Result<float, ParseFloatFailure> parse_f32(std::string_view text);

} // namespace tarn_core::text
