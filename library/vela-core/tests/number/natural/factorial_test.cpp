#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <string_view>
#include <vela_core/number/natural.hpp>

namespace {

using vela_core::number::overflow_message;
using vela_core::number::natural::double_factorial;
using vela_core::number::natural::factorial;
using vela_core::number::natural::Natural;
using vela_core::number::natural::product;

std::string decimal(vela_core::number::Outcome<Natural> const& outcome)
{
    if (outcome.is_error())
        return "error: " + outcome.error().message;
    return outcome.value().fmt();
}

std::size_t trailing_zeros(std::string_view text)
{
    return text.size() - text.find_last_not_of('0') - 1;
}

int digit_sum(std::string_view text)
{
    return std::accumulate(text.begin(), text.end(), 0, [](int sum, char digit) { return sum + (digit - '0'); });
}

TEST(Factorial, MatchesKnownValues)
{
    struct Case {
        std::uint32_t n;
        std::string_view value;
    };
    Case const cases[] = {
        { 0, "1" },
        { 1, "1" },
        { 5, "120" },
        { 20, "2432902008176640000" },
        { 21, "51090942171709440000" }, // past 64 bits
        { 25, "15511210043330985984000000" },
        { 34, "295232799039604140847618609643520000000" }, // the last table entry
        { 35, "10333147966386144929666651337523200000000" }, // the first computed by levels
        { 40, "815915283247897734345611269596115894272000000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(decimal(factorial(c.n)), c.value);
    }
}

TEST(DoubleFactorial, MatchesKnownValues)
{
    struct Case {
        std::uint32_t n;
        std::string_view value;
    };
    Case const cases[] = {
        { 0, "1" },
        { 1, "1" },
        { 7, "105" },
        { 8, "384" },
        { 30, "42849873690624000" },
        { 56, "81842841814930553085241614925824000000" }, // the last table entry
        { 57, "495179769008019818390136611716089140625" }, // the first odd one computed by pairs
        { 58, "4746884825265972078944013665697792000000" }, // the first even one computed from 29!
        { 59, "29215606371473169285018060091249259296875" },
        { 101, "275264606114823679801052037785492781962370429385126144787167211167753726318359375" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(decimal(double_factorial(c.n)), c.value);
    }
}

// n! = n!! (n - 1)!! ties the level algorithm of the factorial to the pairing of the double factorial, across the
// table boundaries and the sizes where multiplication changes method.
TEST(Factorial, EqualsProductOfNeighbouringDoubleFactorials)
{
    std::uint32_t const ns[] = { 2, 3, 34, 35, 56, 57, 58, 100, 101, 777, 2048, 2049, 5001 };
    for (auto const n : ns) {
        SCOPED_TRACE(n);
        auto const whole = factorial(n);
        auto upper = double_factorial(n);
        auto const lower = double_factorial(n - 1);
        ASSERT_FALSE(whole.is_error() || upper.is_error() || lower.is_error());
        EXPECT_EQ(Natural::mul(upper.release_value(), lower.value()), whole.value());
    }
}

TEST(Factorial, HasTheKnownDigitsOfLargeArguments)
{
    auto const thousand = decimal(factorial(1000));
    EXPECT_EQ(thousand.size(), 2568U);
    EXPECT_EQ(digit_sum(thousand), 10539);

    auto const ten_thousand = decimal(factorial(10000));
    ASSERT_EQ(ten_thousand.size(), 35660U);
    EXPECT_EQ(ten_thousand.substr(0, 30), "284625968091705451890641321211");
    EXPECT_EQ(trailing_zeros(ten_thousand), 2499U);
    EXPECT_EQ(ten_thousand.substr(35660 - 2499 - 20, 20), "78823902948001579008");
    EXPECT_EQ(digit_sum(ten_thousand), 149346);
}

TEST(Factorial, ComputesUpToTheLargestPairableArgumentAndFailsPastIt)
{
    auto const largest = decimal(factorial(87381));
    ASSERT_EQ(largest.size(), 393840U);
    EXPECT_EQ(largest.substr(0, 20), "55395248342765226126");
    EXPECT_EQ(trailing_zeros(largest), 21842U);
    EXPECT_EQ(digit_sum(largest), 1674081);

    std::uint32_t const failing[] = { 87382, 100000, 4294967295U };
    for (auto const n : failing) {
        SCOPED_TRACE(n);
        auto const outcome = factorial(n);
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message, overflow_message);
    }
}

TEST(DoubleFactorial, ComputesUpToTheLargestPairableArgumentsAndFailsPastThem)
{
    auto const largest_odd = decimal(double_factorial(131069));
    ASSERT_EQ(largest_odd.size(), 306915U);
    EXPECT_EQ(largest_odd.substr(0, 20), "17392871435266323440");
    EXPECT_EQ(largest_odd.substr(306915 - 20), "82743740081787109375");

    auto const largest_even = decimal(double_factorial(174762));
    ASSERT_EQ(largest_even.size(), 420145U);
    EXPECT_EQ(largest_even.substr(0, 20), "11105129517832447927");

    std::uint32_t const failing[] = { 131071, 174764, 4294967295U, 4294967294U };
    for (auto const n : failing) {
        SCOPED_TRACE(n);
        auto const outcome = double_factorial(n);
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message, overflow_message);
    }
}

TEST(Product, MultipliesEveryValueWhateverTheCount)
{
    // 1 * 2 * ... * count, given as small values, must equal count! for every count, odd counts with a moved middle
    // value included.
    for (std::uint32_t count = 1; count <= 70; ++count) {
        SCOPED_TRACE(count);
        std::vector<Natural> values;
        for (std::uint32_t i = 1; i <= count; ++i)
            values.emplace_back(vela_core::number::natural::Wide { i });
        auto const expected = factorial(count);
        ASSERT_FALSE(expected.is_error());
        EXPECT_EQ(product(std::move(values)), expected.value());
    }
}

} // namespace
