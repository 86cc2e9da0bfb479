/*
 * Checks factorial expressions through two calls: validation, which only accepts or refuses the
 * text, and evaluation, which computes it. Text that validation refuses comes back from evaluation
 * unchanged and without an error; a valid expression with too large an argument passes validation
 * and fails in evaluation.
 */
#include "vela_core/number/vela_syntax.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using vela_core::number::evaluate_vela_syntax;
using vela_core::number::invalid_syntax_message;
using vela_core::number::overflow_message;
using vela_core::number::validate_vela_syntax;

TEST(VelaSyntax, EvaluatesExpressionsAndReturnsOtherTextUnchanged)
{
    struct Case {
        std::string_view text;
        bool expression;
        std::string_view result;
    };
    // Two marks multiply every second number: 7!! = 7 * 5 * 3 * 1 = 105 and 8!! = 8 * 6 * 4 * 2 =
    // 384. One plus sign and leading zeros are accepted; a minus sign, white space or a third mark
    // makes the text no expression.
    Case const cases[] = {
        { "20!", true, "2432902008176640000" },
        { "7!!", true, "105" },
        { "8!!", true, "384" },
        { "0!", true, "1" },
        { "0!!", true, "1" },
        { "1!!", true, "1" },
        { "+5!", true, "120" },
        { "007!", true, "5040" },
        { "-5!", false, "-5!" },
        { "5 !", false, "5 !" },
        { " 5!", false, " 5!" },
        { "5!!!", false, "5!!!" },
        { "!", false, "!" },
        { "!!", false, "!!" },
        { "+!", false, "+!" },
        { "++5!", false, "++5!" },
        { "5", false, "5" },
        { "4294967296!", false, "4294967296!" }, // past 32 bits
        { "4294967296!!", false, "4294967296!!" },
        { "5! ", false, "5! " },
        { "", false, "" },
        { "2!x", false, "2!x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const validated = validate_vela_syntax(c.text);
        auto const evaluated = evaluate_vela_syntax(c.text);
        EXPECT_EQ(validated.is_error(), !c.expression);
        if (validated.is_error()) {
            EXPECT_EQ(validated.error().message, invalid_syntax_message);
        }
        ASSERT_FALSE(evaluated.is_error());
        EXPECT_EQ(evaluated.value(), c.result);
    }
}

TEST(VelaSyntax, ReadsTwoMarksAsDoubleFactorialBeforeFactorial)
{
    // 10!! = 3840, whereas (10!)! would be astronomically long.
    auto const evaluated = evaluate_vela_syntax("10!!");
    ASSERT_FALSE(evaluated.is_error());
    EXPECT_EQ(evaluated.value(), "3840");
    // About 1.03e40, past the 3.4e38 that 128 bits can hold, so the product needs wider
    // arithmetic.
    EXPECT_EQ(evaluate_vela_syntax("35!").value(), "10333147966386144929666651337523200000000");
}

TEST(VelaSyntax, ReportsArgumentsPastTheComputableRange)
{
    // 4294967295 is the largest 32-bit argument, so it is still valid syntax, unlike 4294967296
    // above. An even double factorial is a shifted factorial: 174764!! = 2^87382 * 87382!.
    std::string_view const texts[] = { "87382!", "131071!!", "174764!!", "4294967295!", "4294967295!!" };
    for (auto const text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(validate_vela_syntax(text).is_error());
        auto const evaluated = evaluate_vela_syntax(text);
        ASSERT_TRUE(evaluated.is_error());
        EXPECT_EQ(evaluated.error().message, overflow_message);
    }
}

} // namespace
