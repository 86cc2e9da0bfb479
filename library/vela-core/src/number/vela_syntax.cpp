/*
 * Recognises text made of an unsigned 32-bit operand followed by "!" or "!!" and computes its
 * factorial or double factorial as a formatted string. Validation and evaluation share one parser,
 * so they accept the same text, but they treat a mismatch differently: validation returns an
 * error, evaluation hands the text back.
 */
#include "vela_core/number/vela_syntax.hpp"

#include <vela_core/number/natural.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace vela_core::number {

namespace {

    enum class Operator {
        Factorial,
        DoubleFactorial,
    };

    struct Expression {
        std::uint32_t operand;
        Operator op;
    };

    // An optional "+" and one or more ASCII digits whose value fits in 32 unsigned bits; leading zeros are allowed.
    std::optional<std::uint32_t> parse_operand(std::string_view text)
    {
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        // Checked after the sign is removed, so a lone "+" is rejected instead of parsing as 0.
        if (text.empty())
            return std::nullopt;
        std::uint64_t value = 0;
        for (char const c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Testing after each digit keeps the 64-bit value from wrapping however long the text
            // is: "4294967295" passes, "4294967296" fails on its last digit.
            if (value > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    }

    // "!!" is tried before "!", so "7!!" is the double factorial of 7 and never a factorial of "7!".
    std::optional<Expression> parse_expression(std::string_view text)
    {
        // When this operand fails to parse, the branch below fails too, since its operand would
        // still end in "!".
        if (text.size() >= 3 && text.ends_with("!!")) {
            if (auto const operand = parse_operand(text.substr(0, text.size() - 2)))
                return Expression { *operand, Operator::DoubleFactorial };
        }
        if (text.size() >= 2 && text.ends_with("!")) {
            if (auto const operand = parse_operand(text.substr(0, text.size() - 1)))
                return Expression { *operand, Operator::Factorial };
        }
        return std::nullopt;
    }

} // namespace

Outcome<void> validate_vela_syntax(std::string_view text)
{
    if (!parse_expression(text))
        return NumberError { invalid_syntax_message };
    return {};
}

Outcome<std::string> evaluate_vela_syntax(std::string_view text)
{
    auto const expression = parse_expression(text);
    // Not an error here: "12" comes back as "12".
    if (!expression)
        return std::string(text);
    auto value = expression->op == Operator::Factorial ? natural::factorial(expression->operand)
                                                       : natural::double_factorial(expression->operand);
    if (value.is_error())
        return value.release_error();
    return value.value().fmt();
}

} // namespace vela_core::number
