/*
 * Reads floating-point texts in two steps. checked_float_text compares the text with a strict
 * grammar, and then the C library converts it under a fixed C locale. The check comes first
 * because strtod alone would also take leading blanks, hexadecimal and trailing characters.
 */
#include "text/parse_float.hpp"

#include <tarn_core/text/float_text.hpp>

#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace tarn_core::text {

namespace {

bool is_digit(char character)
{
    return character >= '0' && character <= '9';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word)
{
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, 'I' into 'i', and leaves
        // small letters alone. lower_word must therefore be in lower case.
        if ((text[index] | 0x20) != lower_word[index])
            return false;
    }
    return true;
}

bool is_decimal_text(std::string_view text)
{
    std::size_t position = 0;
    // Counts digits on both sides of the dot together, so "5." and ".5" pass while "." fails.
    std::size_t mantissa_digits = 0;
    while (position < text.size() && is_digit(text[position])) {
        ++position;
        ++mantissa_digits;
    }
    if (position < text.size() && text[position] == '.') {
        ++position;
        while (position < text.size() && is_digit(text[position])) {
            ++position;
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0)
        return false;
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        if (position < text.size() && (text[position] == '+' || text[position] == '-'))
            ++position;
        std::size_t exponent_digits = 0;
        while (position < text.size() && is_digit(text[position])) {
            ++position;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return false;
    }
    return position == text.size();
}

// The C locale, so a process locale with a decimal comma does not change how numbers read.
locale_t c_locale()
{
    // Created once and kept for the whole process, as later conversions share it.
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", locale_t {});
    return locale;
}

// Checks the text and gives the text to convert, or the failure.
Result<std::string, ParseFloatFailure> checked_float_text(std::string_view text)
{
    if (text.empty())
        return ParseFloatFailure { true };
    // The sign is removed for the check only; the full text is returned, since strtod reads signs
    // itself. A lone "+" leaves an empty body and fails as an invalid literal, not as an empty
    // text.
    auto body = text;
    if (body.front() == '+' || body.front() == '-')
        body.remove_prefix(1);
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")
        || equals_ignoring_case(body, "nan") || is_decimal_text(body))
        return std::string(text);
    return ParseFloatFailure { false };
}

} // namespace

bool is_float_text(std::string_view text)
{
    return !checked_float_text(text).is_error();
}

std::string error_text(ParseFloatFailure const& failure)
{
    return failure.empty ? "cannot parse float from empty string" : "invalid float literal";
}

std::optional<std::string> error_cause(ParseFloatFailure const&)
{
    return std::nullopt;
}

Result<double, ParseFloatFailure> parse_f64(std::string_view text)
{
    auto checked = checked_float_text(text);
    if (checked.is_error())
        return checked.release_error();
    // No end pointer is needed, as the check has already covered the whole text. The checked copy
    // is a std::string, which gives the terminating zero that a string_view may lack.
    return strtod_l(checked.value().c_str(), nullptr, c_locale());
}

Result<float, ParseFloatFailure> parse_f32(std::string_view text)
{
    auto checked = checked_float_text(text);
    if (checked.is_error())
        return checked.release_error();
    // Converts straight to float; going through double could round twice and miss the nearest
    // float.
    return strtof_l(checked.value().c_str(), nullptr, c_locale());
}

} // namespace tarn_core::text
