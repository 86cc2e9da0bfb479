#include "number/natural/gmp.hpp"
#include "number/natural/limbs.hpp"
#include "number/natural/reference.hpp"

#include <vela_core/number/natural.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vela_core::number::natural;
using reference::Pattern;

constexpr Wide ten_to_19 = 10'000'000'000'000'000'000ULL;

// The value of a decimal text, read 19 digits at a time with the Natural operations themselves.
Natural parse_decimal(std::string_view text)
{
    Natural value;
    std::size_t const head = text.size() % 19 == 0 ? 19 : text.size() % 19;
    for (std::size_t position = 0; position < text.size();) {
        std::size_t const length = position == 0 ? head : 19;
        Wide chunk = 0;
        for (char const digit : text.substr(position, length))
            chunk = chunk * 10 + static_cast<unsigned>(digit - '0');
        value = Natural::add(
            Natural::mul(std::move(value), Natural(position == 0 ? Wide { 1 } : ten_to_19)), Natural(chunk));
        position += length;
    }
    return value;
}

TEST(NaturalFmt, PrintsValuesAtChunkBoundariesWithoutLeadingZeros)
{
    struct Case {
        Natural value;
        std::string_view text;
    };
    Case const cases[] = {
        { Natural(), "0" },
        { Natural::from_limbs({ 0, 0, 0 }), "0" },
        { Natural(Wide { 7 }), "7" },
        { Natural(ten_to_19 - 1), "9999999999999999999" },
        { Natural(ten_to_19), "10000000000000000000" },
        { Natural(ten_to_19 * ten_to_19), "100000000000000000000000000000000000000" },
        { Natural(~Wide { 0 }), "340282366920938463463374607431768211455" },
        { Natural::from_limbs({ 0, 0, 1 }), "340282366920938463463374607431768211456" },
        { Natural::from_limbs({ 5, 0, 0, 0 }), "5" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.fmt(), c.text);
    }
}

// Lengths below and above the split of the conversion; from 200 limbs on the chunk products reach Karatsuba.
TEST(NaturalFmt, MatchesDigitByDigitReferenceAndReadsBack)
{
    std::size_t const lengths[] = { 1, 2, 3, 23, 24, 25, 48, 64, 65, 100, 130, 200, 257, 600 };
    std::mt19937_64 random(19);
    for (auto const pattern : { Pattern::Random, Pattern::Dense }) {
        for (auto const length : lengths) {
            SCOPED_TRACE(std::to_string(length) + (pattern == Pattern::Dense ? " dense" : " random"));
            auto const limbs = reference::random_limbs(random, length, pattern);
            auto const text = Natural::from_limbs(limbs).fmt();
            EXPECT_EQ(text, reference::decimal(limbs));
            EXPECT_EQ(reference::limbs_of(parse_decimal(text)), limbs);
        }
    }
}

// Powers of ten put long runs of zero chunks into the conversion, where carries and trimming go wrong first.
TEST(NaturalFmt, PrintsPowersOfTenAndTheirNeighbours)
{
    std::size_t const exponents[] = { 38, 39, 57, 400, 1000, 4001 };
    for (auto const exponent : exponents) {
        SCOPED_TRACE(exponent);
        Natural power(Wide { 1 });
        for (std::size_t i = 0; i < exponent; ++i)
            power = Natural::mul(std::move(power), Natural(Wide { 10 }));
        EXPECT_EQ(power.fmt(), "1" + std::string(exponent, '0'));
        auto const below = Natural::sub(power, Natural(Wide { 1 }));
        ASSERT_FALSE(below.is_error());
        EXPECT_EQ(below.value().fmt(), std::string(exponent, '9'));
    }
}

TEST(NaturalFmt, ReadsBackLargeValues)
{
    std::mt19937_64 random(5);
    std::size_t const lengths[] = { 2000, 5003 };
    for (auto const length : lengths) {
        SCOPED_TRACE(length);
        auto const limbs = reference::random_limbs(random, length);
        auto const text = decimal_digits(limbs);
        EXPECT_NE(text.front(), '0');
        EXPECT_EQ(reference::limbs_of(parse_decimal(text)), limbs);
    }
}

// Decimal text compared with GMP at lengths around the splits of the conversion (31 limbs and its doubles) and where
// the chunk products pass the Karatsuba and transform thresholds of the decimal base, for random limbs, full limbs (one
// less than a power of 2^64) and a single top limb over zeros (a power of 2^64).
TEST(NaturalFmt, MatchesGmp)
{
    std::size_t const lengths[] = { 1, 2, 3, 24, 25, 26, 31, 32, 33, 48, 49, 62, 63, 64, 65, 66, 124, 125, 127, 128,
        129, 130, 255, 257, 1000, 1025, 3968, 3969, 4097, 16385 };
    enum class Fill {
        Random,
        Full,
        PowerOfTwo,
    };
    std::mt19937_64 random(2026);
    gmp::Integer expected;
    for (auto const fill : { Fill::Random, Fill::Full, Fill::PowerOfTwo }) {
        for (auto const length : lengths) {
            SCOPED_TRACE(std::to_string(length) + " limbs, fill " + std::to_string(static_cast<int>(fill)));
            std::vector<Limb> limbs(length, 0);
            if (fill == Fill::PowerOfTwo)
                limbs.back() = 1;
            else
                limbs = reference::random_limbs(random, length, fill == Fill::Full ? Pattern::Dense : Pattern::Random);
            gmp::assign(expected, limbs);
            EXPECT_TRUE(gmp::same_text(Natural::from_limbs(limbs).fmt(), expected.text()));
        }
    }
}

// A thread keeps the powers of the conversion and their transforms for its next conversions: values that need fewer,
// then more levels, and the same level's product at another transform length, all match GMP.
TEST(NaturalFmt, MatchesGmpWithPowersKeptFromEarlierConversions)
{
    std::size_t const lengths[] = { 12000, 16385, 700, 4097, 3969, 20000, 9000, 40, 16000, 12000 };
    std::mt19937_64 random(1912);
    gmp::Integer expected;
    for (auto const length : lengths) {
        SCOPED_TRACE(std::to_string(length) + " limbs");
        auto const limbs = reference::random_limbs(random, length);
        gmp::assign(expected, limbs);
        EXPECT_TRUE(gmp::same_text(Natural::from_limbs(limbs).fmt(), expected.text()));
    }
}

} // namespace
