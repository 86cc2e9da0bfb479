/*
 * Checks that a JSON number's text converts to the nearest double, with values too large becoming
 * infinity and values too small becoming zero.
 */
#include <platform/base/json/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using platform::base::json::Number;

TEST(JsonNumber, ReadsAsTheNearestDouble)
{
    auto const infinity = std::numeric_limits<double>::infinity();
    // These are 1e-401 and -1e400 written out in digits, so the range must be judged without an
    // exponent to go by.
    std::string const tiny_without_exponent = "0." + std::string(400, '0') + "1";
    std::string const huge_without_exponent = "-1" + std::string(400, '0');
    struct Case {
        std::string text;
        double expected;
    };
    Case const cases[] = {
        { "0", 0.0 },
        { "1.50", 1.5 },
        { "-2.5e-3", -0.0025 },
        { "12345678901234567890123", 12345678901234567890123.0 },
        { "1e400", infinity },
        { "-1E+400", -infinity },
        { "1e-400", 0.0 },
        { tiny_without_exponent, 0.0 },
        { huge_without_exponent, -infinity },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const number = Number::from_text(c.text);
        ASSERT_TRUE(number.has_value());
        EXPECT_EQ(number->to_double(), c.expected);
    }
    // Zero and negative zero compare equal, so only signbit shows that the sign survives
    // underflow.
    EXPECT_TRUE(std::signbit(Number::from_text("-1e-400")->to_double()));
}

} // namespace
