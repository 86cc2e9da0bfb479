#include "number/natural/gmp.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>
#include <vela_core/number/natural.hpp>

namespace {

using vela_core::number::overflow_message;
using vela_core::number::natural::double_factorial;
using vela_core::number::natural::factorial;
using vela_core::number::natural::Natural;
using vela_core::number::natural::product;
using vela_core::number::natural::gmp::same_text;
namespace gmp = vela_core::number::natural::gmp;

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

std::string gmp_factorial(std::uint32_t n)
{
    vela_core::number::natural::gmp::Integer value;
    mpz_fac_ui(value.get(), n);
    return value.text();
}

std::string gmp_double_factorial(std::uint32_t n)
{
    vela_core::number::natural::gmp::Integer value;
    mpz_2fac_ui(value.get(), n);
    return value.text();
}

// FNV-1a, 64 bits: a digest that pins a long text to the digit without storing it.
std::uint64_t text_digest(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char const character : text) {
        hash ^= character;
        hash *= 1099511628211ULL;
    }
    return hash;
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
    EXPECT_TRUE(same_text(largest, gmp_factorial(87381)));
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

// The two parities have separate bounds; each runs as its own case, as both values are long.
TEST(DoubleFactorial, ComputesUpToTheLargestPairableOddArgumentAndFailsPastIt)
{
    auto const largest_odd = decimal(double_factorial(131069));
    EXPECT_TRUE(same_text(largest_odd, gmp_double_factorial(131069)));
    ASSERT_EQ(largest_odd.size(), 306915U);
    EXPECT_EQ(largest_odd.substr(0, 20), "17392871435266323440");
    EXPECT_EQ(largest_odd.substr(306915 - 20), "82743740081787109375");

    std::uint32_t const failing[] = { 131071, 131073, 4294967295U };
    for (auto const n : failing) {
        SCOPED_TRACE(n);
        auto const outcome = double_factorial(n);
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message, overflow_message);
    }
}

TEST(DoubleFactorial, ComputesUpToTheLargestPairableEvenArgumentAndFailsPastIt)
{
    auto const largest_even = decimal(double_factorial(174762));
    EXPECT_TRUE(same_text(largest_even, gmp_double_factorial(174762)));
    ASSERT_EQ(largest_even.size(), 420145U);
    EXPECT_EQ(largest_even.substr(0, 20), "11105129517832447927");

    std::uint32_t const failing[] = { 174764, 4294967294U };
    for (auto const n : failing) {
        SCOPED_TRACE(n);
        auto const outcome = double_factorial(n);
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message, overflow_message);
    }
}

// Arguments compared with GMP as decimal text. Every argument up to 3000 is covered, in blocks that run as separate
// cases: every table entry, every level count of the factorial up to 11, both parities of the double factorial and
// decimal conversions of up to 480 limbs. Larger arguments are sampled up to the bounds, at and around powers of two
// where the factorial gains a level; the largest arguments themselves are compared in the tests of the bounds.
enum class Operation {
    Factorial,
    DoubleFactorial,
};

struct ArgumentRange {
    Operation operation;
    std::uint32_t first;
    std::uint32_t last;
};

std::vector<ArgumentRange> oracle_ranges()
{
    std::vector<ArgumentRange> ranges;
    for (auto const operation : { Operation::Factorial, Operation::DoubleFactorial }) {
        for (std::uint32_t first = 0; first <= 3000; first += 250)
            ranges.push_back({ operation, first, std::min(first + 249, 3000U) });
    }
    for (std::uint32_t const n : { 4095, 4096, 8193, 10007, 16384, 24577, 32767, 50000, 65537 })
        ranges.push_back({ Operation::Factorial, n, n });
    for (std::uint32_t const n : { 3001, 3002, 8191, 16384, 40001, 65538, 99999 })
        ranges.push_back({ Operation::DoubleFactorial, n, n });
    return ranges;
}

class FactorialOracle : public ::testing::TestWithParam<ArgumentRange> { };

TEST_P(FactorialOracle, MatchesGmp)
{
    auto const [operation, first, last] = GetParam();
    for (std::uint32_t n = first; n <= last; ++n) {
        bool const is_double = operation == Operation::DoubleFactorial;
        auto const expected = is_double ? gmp_double_factorial(n) : gmp_factorial(n);
        ASSERT_TRUE(same_text(decimal(is_double ? double_factorial(n) : factorial(n)), expected))
            << n << (is_double ? "!!" : "!");
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, FactorialOracle, ::testing::ValuesIn(oracle_ranges()),
    [](::testing::TestParamInfo<ArgumentRange> const& info) {
        auto const& range = info.param;
        std::string name = range.operation == Operation::Factorial ? "Factorial" : "DoubleFactorial";
        name += std::to_string(range.first);
        if (range.last != range.first)
            name += "To" + std::to_string(range.last);
        return name;
    });

// 200000! as the product of its 200000 terms: the wide leaves, every level of the tree up to transform lengths of
// 2^16, and a conversion to text of 50522 limbs. The digest was taken from GMP's text of the same value.
TEST(Product, HasTheKnownTextOfTwoHundredThousandTerms)
{
    std::vector<Natural> values;
    for (std::uint32_t i = 1; i <= 200000; ++i)
        values.emplace_back(vela_core::number::natural::Wide { i });
    auto const text = product(std::move(values)).fmt();
    ASSERT_EQ(text.size(), 973351U);
    EXPECT_EQ(text.substr(0, 20), "14202253454703144049");
    EXPECT_EQ(trailing_zeros(text), 49998U);
    EXPECT_EQ(text_digest(text), 5755882932523529477ULL);
}

// Leaves gather small values until they are long enough; values past 64 bits, large values, ones and a zero must
// each land in the product exactly once, wherever they fall among the small values.
TEST(Product, MixesSmallWideAndLargeValues)
{
    using vela_core::number::natural::Limb;
    using vela_core::number::natural::Wide;
    gmp::Integer expected;
    gmp::Integer factor;
    struct Case {
        char const* name;
        std::size_t small_count;
        std::size_t wide_every; // a value past 64 bits at every this many positions (0: none)
        std::size_t large_every; // a large value at every this many positions (0: none)
        bool with_zero;
    };
    Case const cases[] = {
        { "small only", 3000, 0, 0, false },
        { "wide among small", 3000, 7, 0, false },
        { "large among small", 3000, 0, 500, false },
        { "every kind", 5000, 11, 700, false },
        { "a zero", 3000, 13, 900, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Natural> values;
        mpz_set_ui(expected.get(), 1);
        for (std::size_t i = 1; i <= c.small_count; ++i) {
            Natural value(Wide { i % 5 == 0 ? 1 : 4294967291U - i });
            if (c.wide_every != 0 && i % c.wide_every == 0)
                value = Natural((Wide { 0x1234567890ABCDEFULL + i } << 64) | i);
            if (c.large_every != 0 && i % c.large_every == 0)
                value = Natural::from_limbs(std::vector<Limb>(40 + i % 7, ~Limb { 0 } - i));
            if (c.with_zero && i == c.small_count / 2)
                value = Natural();
            gmp::assign(factor, value);
            mpz_mul(expected.get(), expected.get(), factor.get());
            values.push_back(std::move(value));
        }
        EXPECT_TRUE(gmp::same_value(product(std::move(values)), expected));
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
