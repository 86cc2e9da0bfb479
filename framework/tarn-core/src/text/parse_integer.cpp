/*
 * Reads unsigned 64-bit decimal numbers by hand, one digit at a time, and words the failures.
 * parse_u64 returns a kind of failure, which error_text turns into a message.
 */
#include "text/parse_integer.hpp"

#include <tarn_core/unreachable.hpp>

namespace tarn_core::text {

std::string error_text(ParseIntegerFailure const& failure)
{
    switch (failure.kind) {
    case ParseIntegerFailure::Kind::Empty:
        return "cannot parse integer from empty string";
    case ParseIntegerFailure::Kind::InvalidDigit:
        return "invalid digit found in string";
    case ParseIntegerFailure::Kind::TooLarge:
        return "number too large to fit in target type";
    }
    unreachable();
}

std::optional<std::string> error_cause(ParseIntegerFailure const&)
{
    return std::nullopt;
}

Result<std::uint64_t, ParseIntegerFailure> parse_u64(std::string_view text)
{
    if (text.empty())
        return ParseIntegerFailure { ParseIntegerFailure::Kind::Empty };
    // Only a plus is removed, so "-1" and "++1" fail on their sign as an invalid digit.
    if (text.front() == '+')
        text.remove_prefix(1);
    // A lone "+" is a sign without digits: an invalid digit, not an empty text.
    if (text.empty())
        return ParseIntegerFailure { ParseIntegerFailure::Kind::InvalidDigit };
    std::uint64_t value = 0;
    for (char const character : text) {
        if (character < '0' || character > '9')
            return ParseIntegerFailure { ParseIntegerFailure::Kind::InvalidDigit };
        auto const digit = static_cast<std::uint64_t>(character - '0');
        // Tested before multiplying, because unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a 5 still fits and gives the maximum; for a 6 the bound drops to
        // 1844674407370955160 and the number is too large.
        if (value > (UINT64_MAX - digit) / 10)
            return ParseIntegerFailure { ParseIntegerFailure::Kind::TooLarge };
        value = value * 10 + digit;
    }
    return value;
}

} // namespace tarn_core::text
