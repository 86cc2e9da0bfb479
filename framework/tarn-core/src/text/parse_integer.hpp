#pragma once

#include <tarn_core/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::text {

/// Why a text is not an unsigned decimal integer; converts into `error::Error` with the reader's text.
struct ParseIntegerFailure {
    enum class Kind : std::uint8_t {
        Empty,
        InvalidDigit,
        TooLarge,
    };
    Kind kind;
};

std::string error_text(ParseIntegerFailure const& failure);
std::optional<std::string> error_cause(ParseIntegerFailure const& failure);

/// Reads an unsigned 64-bit decimal integer: an optional leading "+", then digits only, nothing else. Digits are
/// read left to right, so whichever of an invalid digit or an overflow comes first is the failure.
Result<std::uint64_t, ParseIntegerFailure> parse_u64(std::string_view text);

} // namespace tarn_core::text
