#include "number/natural/gmp.hpp"
#include "number/natural/karatsuba.hpp"
#include "number/natural/kernels.hpp"
#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"
#include "number/natural/reference.hpp"
#include "number/natural/toom.hpp"
#include "number/natural/transform.hpp"

#include <vela_core/number/natural.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vela_core::number::natural;
using reference::Pattern;

constexpr Limb all_ones = ~Limb { 0 };

enum class Fill {
    Random,
    Full,
    ZeroRuns,
};

// Random limbs, every limb full, or random limbs with runs of zero limbs (the top limb kept).
std::vector<Limb> operand(std::mt19937_64& random, std::size_t count, Fill fill)
{
    auto limbs = reference::random_limbs(random, count, fill == Fill::Full ? Pattern::Dense : Pattern::Random);
    if (fill == Fill::ZeroRuns) {
        for (std::size_t i = 0; i + 1 < count; ++i) {
            if (random() % 3 == 0) {
                std::size_t const end = std::min(count - 1, i + 1 + random() % 12);
                std::fill(limbs.begin() + static_cast<std::ptrdiff_t>(i),
                    limbs.begin() + static_cast<std::ptrdiff_t>(end), Limb { 0 });
                i = end;
            }
        }
    }
    return limbs;
}

// Lengths around the Karatsuba threshold, balanced and unbalanced pairs, odd splits and several recursion levels.
TEST(NaturalMul, MatchesSchoolbookReferenceAcrossThresholds)
{
    struct Case {
        std::size_t left;
        std::size_t right;
    };
    Case const cases[] = {
        { 3, 3 },
        { 15, 15 },
        { 16, 16 },
        { 17, 16 },
        { 19, 20 },
        { 31, 31 },
        { 32, 32 },
        { 33, 33 },
        { 40, 39 },
        { 63, 64 },
        { 65, 65 },
        { 97, 31 },
        { 100, 33 },
        { 129, 128 },
        { 200, 70 },
        { 257, 255 },
        { 500, 499 },
        { 1000, 20 },
        { 1031, 517 },
        { 2049, 2048 },
    };
    std::mt19937_64 random(20261217);
    for (auto const pattern : { Pattern::Random, Pattern::Dense }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::to_string(c.left) + " x " + std::to_string(c.right)
                + (pattern == Pattern::Dense ? " dense" : " random"));
            auto const a = reference::random_limbs(random, c.left, pattern);
            auto const b = reference::random_limbs(random, c.right, pattern);
            auto const expected = reference::multiply(a, b);
            EXPECT_EQ(reference::limbs_of(Natural::mul(Natural::from_limbs(a), Natural::from_limbs(b))), expected);
            EXPECT_EQ(reference::limbs_of(Natural::mul(Natural::from_limbs(b), Natural::from_limbs(a))), expected);
        }
    }
}

// The middle term of a Karatsuba step is formed from differences whose signs vary: halves equal, one half zero.
TEST(NaturalMul, HandlesKaratsubaHalvesThatAreEqualOrZero)
{
    std::mt19937_64 random(7);
    auto const half = reference::random_limbs(random, 50);
    std::vector<Limb> equal_halves = half;
    equal_halves.insert(equal_halves.end(), half.begin(), half.end());
    std::vector<Limb> zero_low(100, 0);
    std::copy(half.begin(), half.end(), zero_low.begin() + 50);
    std::vector<Limb> zero_high_part = reference::random_limbs(random, 100);
    std::fill(zero_high_part.begin() + 50, zero_high_part.end() - 1, Limb { 0 });
    std::vector<Limb> const operands[]
        = { equal_halves, zero_low, zero_high_part, reference::random_limbs(random, 100) };
    for (std::size_t i = 0; i < std::size(operands); ++i) {
        for (std::size_t j = 0; j < std::size(operands); ++j) {
            SCOPED_TRACE(std::to_string(i) + " x " + std::to_string(j));
            auto const product = Natural::mul(Natural::from_limbs(operands[i]), Natural::from_limbs(operands[j]));
            EXPECT_EQ(reference::limbs_of(product), reference::multiply(operands[i], operands[j]));
        }
    }
}

TEST(NaturalMul, CombinesTheTwoFormsExactly)
{
    Wide const max128 = ~Wide { 0 };
    std::vector<Limb> const large = { all_ones, all_ones, all_ones };
    struct Case {
        std::string_view name;
        Natural left;
        Natural right;
        std::vector<Limb> expected;
    };
    Case const cases[] = {
        { "small fits", Natural(Wide { 1 } << 63), Natural(Wide { 2 }), { 0, 1 } },
        { "small overflows to 256 bits", Natural(max128), Natural(max128),
            reference::multiply({ all_ones, all_ones }, { all_ones, all_ones }) },
        { "small times zero", Natural(max128), Natural(), {} },
        { "large times 64 bits", Natural::from_limbs(large), Natural(Wide { all_ones }),
            reference::multiply(large, { all_ones }) },
        { "large times 128 bits", Natural::from_limbs(large), Natural(max128),
            reference::multiply(large, { all_ones, all_ones }) },
        { "128 bits times large", Natural(max128), Natural::from_limbs(large),
            reference::multiply(large, { all_ones, all_ones }) },
        { "large times zero", Natural::from_limbs(large), Natural(), {} },
        { "large with top zeros", Natural::from_limbs({ 5, 0, 0, 0 }), Natural::from_limbs({ 7, 0, 0 }), { 35 } },
        { "large zero times large", Natural::from_limbs({ 0, 0, 0 }), Natural::from_limbs(large), {} },
    };
    // Each case through every overload: operands read in place, and either or both given up to the product.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference::limbs_of(Natural::mul(c.left, c.right)), c.expected);
        Natural right_copy = c.right;
        EXPECT_EQ(reference::limbs_of(Natural::mul(c.left, std::move(right_copy))), c.expected);
        Natural left_copy = c.left;
        EXPECT_EQ(reference::limbs_of(Natural::mul(std::move(left_copy), c.right)), c.expected);
        Natural left_moved = c.left;
        Natural right_moved = c.right;
        EXPECT_EQ(reference::limbs_of(Natural::mul(std::move(left_moved), std::move(right_moved))), c.expected);
    }
}

TEST(NaturalMul, LimbHelpersMatchTheReference)
{
    std::mt19937_64 random(11);
    auto const limbs = reference::random_limbs(random, 9, Pattern::Dense);
    auto by_u64 = limbs;
    mul_limbs_u64(by_u64, all_ones);
    EXPECT_EQ(by_u64, reference::multiply(limbs, { all_ones }));
    auto by_u128 = limbs;
    mul_limbs_u128(by_u128, (Wide { 3 } << 64) | 5);
    EXPECT_EQ(by_u128, reference::multiply(limbs, { 5, 3 }));
    auto const square = mul_u128_u128(~Wide { 0 }, ~Wide { 0 });
    EXPECT_EQ(std::vector<Limb>(square.begin(), square.end()),
        reference::multiply({ all_ones, all_ones }, { all_ones, all_ones }));
    std::vector<Limb> const two = { 2 };
    EXPECT_EQ(mul_schoolbook(limbs, two), reference::multiply(limbs, two));
    EXPECT_EQ(mul_limbs(limbs, std::vector<Limb> {}), std::vector<Limb> {});
}

// The carry loops of base 2^64 take blocks of four limbs after the limbs below a multiple of four, and the product
// added in place four limbs once and then eight a round: every length up to forty (each limb count below a multiple
// of four with and without the single four, and up to four rounds of eight), with every limb full so that carries and
// borrows run through the whole length and across the seams, an incoming carry limb, and random limbs, against sums
// and products formed limb by limb; products subtracted in place give back what they took when added to the result.
TEST(NaturalMul, CarryLoopsMatchTheReferenceAtEveryLength)
{
    std::mt19937_64 random(12);
    for (std::size_t n = 1; n <= 40; ++n) {
        for (auto const pattern : { Pattern::Dense, Pattern::Random }) {
            SCOPED_TRACE(std::to_string(n) + (pattern == Pattern::Dense ? " full limbs" : " random limbs"));
            auto const a = reference::random_limbs(random, n, pattern);
            auto const b = reference::random_limbs(random, n, pattern);
            Limb const factor = pattern == Pattern::Dense ? all_ones : random();
            auto const trimmed = [](std::vector<Limb> limbs) {
                reference::trim(limbs);
                return limbs;
            };

            std::vector<Limb> sum(n);
            sum.push_back(BinaryRadix::add_n(sum.data(), a.data(), b.data(), n));
            EXPECT_EQ(trimmed(sum), reference::add(a, b));

            // (a + b) - b gives a and borrows what the sum carried; 0 - b borrows through every limb.
            std::vector<Limb> difference(n);
            EXPECT_EQ(BinaryRadix::sub_n(difference.data(), sum.data(), b.data(), n), sum[n]);
            EXPECT_EQ(difference, a);
            std::vector<Limb> const zero(n, 0);
            EXPECT_EQ(BinaryRadix::sub_n(difference.data(), zero.data(), b.data(), n), Limb { 1 });
            difference.push_back(1);
            EXPECT_EQ(trimmed(reference::add(difference, b)), trimmed([n] {
                std::vector<Limb> power(n + 2, 0);
                power[n] = 2; // 2^(64 n) borrowed, plus the limb 1 set above it
                return power;
            }()));

            std::vector<Limb> product(n);
            product.push_back(BinaryRadix::mul_1(product.data(), a.data(), n, factor));
            EXPECT_EQ(trimmed(product), reference::multiply(a, { factor }));
            std::vector<Limb> in_place = a;
            in_place.push_back(BinaryRadix::mul_1(in_place.data(), in_place.data(), n, factor));
            EXPECT_EQ(in_place, product);

            std::vector<Limb> accumulated = b;
            accumulated.push_back(BinaryRadix::addmul_1(accumulated.data(), a.data(), n, factor));
            EXPECT_EQ(trimmed(accumulated), reference::add(reference::multiply(a, { factor }), b));

            // a factor + b into a third place, into a and into b.
            if (kernels::has_mulx_adx) {
                auto const expected = reference::add(reference::multiply(a, { factor }), b);
                std::vector<Limb> elsewhere(n);
                elsewhere.push_back(kernels::mul_add_1(elsewhere.data(), a.data(), b.data(), n, factor));
                EXPECT_EQ(trimmed(elsewhere), expected);
                std::vector<Limb> into_a = a;
                into_a.push_back(kernels::mul_add_1(into_a.data(), into_a.data(), b.data(), n, factor));
                EXPECT_EQ(into_a, elsewhere);
                std::vector<Limb> into_b = b;
                into_b.push_back(kernels::mul_add_1(into_b.data(), a.data(), into_b.data(), n, factor));
                EXPECT_EQ(into_b, elsewhere);
            }

            // b - a factor = r - borrow 2^(64 n), so r + a factor = b + borrow 2^(64 n).
            if (kernels::has_mulx_adx) {
                std::vector<Limb> lowered = b;
                Limb const borrow = kernels::submul_1(lowered.data(), a.data(), n, factor);
                std::vector<Limb> lifted = b;
                lifted.push_back(borrow);
                EXPECT_EQ(reference::add(reference::multiply(a, { factor }), trimmed(lowered)), trimmed(lifted));
            }

            // The portable loops, which processors without mulx and adx take, give the same limbs.
            std::vector<Limb> portable(n);
            portable.push_back(BinaryRadix::carry_through<BinaryRadix::mul_step>(portable.data(), a.data(), n, factor));
            EXPECT_EQ(portable, product);
            portable = b;
            portable.push_back(
                BinaryRadix::carry_through<BinaryRadix::addmul_step>(portable.data(), a.data(), n, factor));
            EXPECT_EQ(portable, accumulated);
        }
    }
}

// The schoolbook product called directly at every pair of lengths up to past the Karatsuba threshold, the longer one
// first: its rows over the longer operand down to a multiple of four limbs, and the rows of that operand's last limbs
// over the shorter one, with every limb full (each row's sum carries as far as it can) and with random limbs. Every
// limb of the result is written, whatever it held.
TEST(NaturalMul, SchoolbookProductMatchesTheReferenceAtEveryPairOfLengths)
{
    std::mt19937_64 random(2026);
    for (std::size_t an = 1; an <= BinaryRadix::karatsuba_threshold + 8; ++an) {
        for (std::size_t bn = 1; bn <= an; ++bn) {
            for (auto const pattern : { Pattern::Dense, Pattern::Random }) {
                SCOPED_TRACE(std::to_string(an) + " by " + std::to_string(bn) + " limbs, "
                    + (pattern == Pattern::Dense ? "full" : "random"));
                auto const a = reference::random_limbs(random, an, pattern);
                auto const b = reference::random_limbs(random, bn, pattern);
                std::vector<Limb> r(an + bn, all_ones);
                BinaryRadix::mul_basecase(r.data(), a.data(), an, b.data(), bn);
                reference::trim(r);
                EXPECT_EQ(r, reference::multiply(a, b));
            }
        }
    }
}

// The schoolbook square called directly at every length up to past its threshold: its rows, and the pass that
// doubles them and adds the squares of the limbs four limbs a round after an odd limb and a round of two, with every
// limb full (each row's sum and the doubling carry as far as they can), every limb full but the bottom and the top
// one, limbs alternating full and zero, and random limbs. Every limb of the result is written, whatever it held.
TEST(NaturalMul, SchoolbookSquareMatchesTheReferenceAtEveryLength)
{
    std::mt19937_64 random(4096);
    for (std::size_t n = 1; n <= BinaryRadix::square_threshold + 8; ++n) {
        std::vector<std::pair<char const*, std::vector<Limb>>> operands;
        operands.emplace_back("full", reference::random_limbs(random, n, Pattern::Dense));
        auto ends_small = reference::random_limbs(random, n, Pattern::Dense);
        ends_small.front() = 1;
        ends_small.back() = 1;
        operands.emplace_back("full inside", ends_small);
        std::vector<Limb> alternating(n, all_ones);
        for (std::size_t i = 1; i + 1 < n; i += 2)
            alternating[i] = 0;
        operands.emplace_back("alternating", alternating);
        operands.emplace_back("random", reference::random_limbs(random, n));
        for (auto const& [name, a] : operands) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(n) + " limbs");
            std::vector<Limb> r(2 * n, all_ones);
            BinaryRadix::sqr_basecase(r.data(), a.data(), n);
            reference::trim(r);
            EXPECT_EQ(r, reference::multiply(a, a));
        }
    }
}

// The exact division by a divisor of 2^64 - 1 that Toom-Cook's interpolation takes for 3 and 5: quotients of every
// length up to three blocks (random, every limb full, a small value with zero limbs above it, zero, and the negatives
// of random ones, held in two's complement as the interpolation holds them) are multiplied by the divisor modulo the
// width and divided back.
TEST(NaturalMul, ExactDivisionByDivisorsOfTheLimbMaskGivesTheQuotientBack)
{
    if (!kernels::has_mulx_adx)
        GTEST_SKIP() << "the processor has no mulx and adx";
    enum class Quotient {
        Random,
        Full,
        Small,
        Zero,
        Negative,
    };
    Limb const divisors[] = { 3, 5, 15, 17, 255, 641, 65'537, 6'700'417, all_ones / 3, all_ones };
    std::mt19937_64 random(64);
    for (std::size_t w = 1; w <= 13; ++w) {
        for (auto const divisor : divisors) {
            for (auto const kind :
                { Quotient::Random, Quotient::Full, Quotient::Small, Quotient::Zero, Quotient::Negative }) {
                SCOPED_TRACE(std::to_string(w) + " limbs by " + std::to_string(divisor) + ", quotient kind "
                    + std::to_string(static_cast<int>(kind)));
                std::vector<Limb> quotient(w, 0);
                if (kind == Quotient::Small)
                    quotient[0] = random() >> 40;
                for (auto& limb : quotient) {
                    if (kind == Quotient::Random || kind == Quotient::Negative)
                        limb = random();
                    else if (kind == Quotient::Full)
                        limb = all_ones;
                }
                if (kind == Quotient::Negative) {
                    // -q modulo 2^(64 w): the complement plus one.
                    for (auto& limb : quotient)
                        limb = ~limb;
                    BinaryRadix::add_1(quotient.data(), w, 1);
                }
                // The product by the divisor modulo 2^(64 w), formed limb by limb.
                std::vector<Limb> dividend(w);
                Wide carry = 0;
                for (std::size_t i = 0; i < w; ++i) {
                    Wide const product = Wide { quotient[i] } * divisor + carry;
                    dividend[i] = static_cast<Limb>(product);
                    carry = product >> 64;
                }
                kernels::divide_exactly_by_factor(dividend.data(), w, all_ones / divisor);
                EXPECT_EQ(dividend, quotient);
            }
        }
    }
}

// Random products compared with GMP: operands around 19, 20, 21 and 40 limbs and around the Karatsuba threshold and
// its doubles, where a split leaves halves on either side of it, balanced and unbalanced, a shorter operand on either
// side of the length from which it is cut into pieces for Karatsuba against a longer one, around the Toom-3 threshold
// with every remainder of the length modulo 3, around Toom-4's with every remainder modulo 4 and where its pieces
// take Toom-4 again, around Toom-8's threshold with every remainder modulo 8 and unbalanced pairs (past the
// transform's now), and around the transform threshold, where full limbs give the largest coefficients the
// convolution has to hold and transform lengths fall just below and above a power of two; lengths whose coefficients
// fill the transform poorly (3072, 3584, one a half longer, 4608 and 5119) and fill it well (2816); a much
// longer operand is cut into pieces that share the shorter one's transforms, the last piece shorter, and an operand
// twice as long as the other or more takes that path from a shorter length on, on either side of it. Each shape is
// tried with random limbs, with every limb full, and with runs of zero limbs, so that both signs of the half
// differences occur and carries run far.
TEST(NaturalMul, MatchesGmpAroundTheSplitSizes)
{
    std::size_t const t = BinaryRadix::karatsuba_threshold;
    std::size_t const pieces = BinaryRadix::unbalanced_karatsuba_threshold;
    std::size_t const toom = BinaryRadix::toom3_threshold;
    std::size_t const toom4 = BinaryRadix::toom4_threshold;
    std::size_t const toom8 = BinaryRadix::toom8_threshold;
    std::size_t const transform = BinaryRadix::transform_threshold;
    std::size_t const unbalanced = BinaryRadix::unbalanced_transform_threshold;
    static_assert(BinaryRadix::unbalanced_ratio == 2, "the unbalanced cases below are twice as long or more");
    struct Case {
        std::size_t left;
        std::size_t right;
    };
    Case const cases[] = {
        { t - 1, t - 1 },
        { t, t },
        { t + 1, t + 1 },
        { t, t - 1 },
        { t + 1, t },
        { 19, 19 },
        { 20, 20 },
        { 21, 21 },
        { 19, 20 },
        { 20, 21 },
        { 21, 19 },
        { 40, 40 },
        { 39, 40 },
        { 41, 41 },
        { 40, 19 },
        { 40, 20 },
        { 40, 21 },
        { 41, 20 },
        { 21, 40 },
        { 2 * t - 1, 2 * t - 1 },
        { 2 * t, 2 * t },
        { 2 * t + 1, 2 * t + 1 },
        { 2 * t + 1, t },
        { 4 * t, 4 * t },
        { 4 * t + 1, 4 * t - 1 },
        { 5 * t + 3, t + 1 },
        { 100, t - 1 },
        { 3 * pieces + 5, pieces - 1 },
        { 3 * pieces + 5, pieces },
        { pieces + 1, pieces - 1 },
        { 257, 40 },
        { 1000, 999 },
        { toom - 1, toom - 1 },
        { toom, toom },
        { toom + 1, toom + 1 },
        { toom + 2, toom + 2 },
        { 3 * toom + 5, toom + 1 },
        { toom4 - 1, toom4 - 1 },
        { toom4, toom4 },
        { toom4 + 1, toom4 + 1 },
        { toom4 + 2, toom4 + 2 },
        { toom4 + 3, toom4 + 3 },
        { 4 * toom4 + 1, 4 * toom4 + 1 },
        { 3 * toom4 + 2, toom4 + 1 },
        { toom8 - 1, toom8 - 1 },
        { toom8, toom8 },
        { toom8 + 1, toom8 + 1 },
        { toom8 + 2, toom8 + 2 },
        { toom8 + 3, toom8 + 3 },
        { toom8 + 4, toom8 + 4 },
        { toom8 + 5, toom8 + 5 },
        { toom8 + 6, toom8 + 6 },
        { toom8 + 7, toom8 + 7 },
        { toom8, toom8 - 1 },
        { 2 * toom8 + 1, toom8 + 1 },
        { 3 * toom8 + 5, toom8 + 3 },
        { transform - 1, transform - 1 },
        { transform, transform },
        { transform + 1, transform },
        { transform + 1, transform + 1 },
        { transform + 2, transform + 2 },
        { transform + 3, transform + 3 },
        { 2 * transform + 1, 2 * transform + 1 },
        { 3 * transform + 2, transform + 1 },
        { 3 * transform + 7, transform },
        { 2 * transform, 2 * transform + 1 },
        { 4097, 4096 },
        { 3072, 3072 },
        { 3073, 3072 },
        { 3584, 3583 },
        { 3072 + 1500, 3072 },
        { 4608, 4608 },
        { 5119, 5119 },
        { 2816, 2816 },
        { 8 * transform + 3, transform + 5 },
        { 2 * unbalanced, unbalanced },
        { 2 * unbalanced - 1, unbalanced },
        { 6 * unbalanced + 7, unbalanced - 1 },
        { 9 * unbalanced + 1, unbalanced + 170 },
        { 12 * transform + 1, transform + 300 },
    };
    std::mt19937_64 random(20261218);
    gmp::Integer left_value;
    gmp::Integer right_value;
    gmp::Integer expected;
    for (auto const& c : cases) {
        for (auto const fill :
            { Fill::Random, Fill::Random, Fill::Random, Fill::Random, Fill::Full, Fill::ZeroRuns, Fill::ZeroRuns }) {
            SCOPED_TRACE(std::to_string(c.left) + " x " + std::to_string(c.right) + " fill "
                + std::to_string(static_cast<int>(fill)));
            auto const left = operand(random, c.left, fill);
            auto const right = operand(random, c.right, fill);
            gmp::assign(left_value, left);
            gmp::assign(right_value, right);
            mpz_mul(expected.get(), left_value.get(), right_value.get());
            EXPECT_TRUE(gmp::same_value(Natural::mul(Natural::from_limbs(left), Natural::from_limbs(right)), expected));
        }
    }
}

// Squares compared with GMP: the schoolbook square from one limb on (its doubled cross products and the squares on
// the diagonal carry furthest with every limb full), around the length where Karatsuba's squares take over and its
// doubles, around Toom-3's squares with every remainder of the length modulo 3, around Toom-4's with every remainder
// modulo 4 and where its pieces take Toom-4 again, around Toom-6's threshold with every remainder modulo 6 (past the
// transform's now), around the transform's first squares with every remainder modulo 4, and across the transform,
// whose square takes one operand's transform for both (3072, 3328, 3329, whose points are poorly filled among them);
// 8191 and 8192 limbs fill a transform of 3 2^12 points nearly to its end, and full limbs give the largest
// coefficients its chunks have to hold.
TEST(NaturalMul, SquaresMatchGmpAroundTheSplitSizes)
{
    std::size_t const s = BinaryRadix::square_threshold;
    std::size_t const transform = BinaryRadix::transform_threshold;
    std::size_t const toom = BinaryRadix::toom3_square_threshold;
    std::size_t const toom4 = BinaryRadix::toom4_square_threshold;
    std::size_t const toom6 = BinaryRadix::toom6_square_threshold;
    std::size_t const transform_squares = BinaryRadix::square_transform_threshold;
    std::size_t const lengths[]
        = { 3, 4, 5, 7, 8, 9, s - 1, s, s + 1, 2 * s - 1, 2 * s, 2 * s + 1, 4 * s + 3, toom - 1, toom, toom + 1,
              toom + 2, 2 * toom + 1, toom4 - 1, toom4, toom4 + 1, toom4 + 2, toom4 + 3, 4 * toom4 + 3, toom6 - 1,
              toom6, toom6 + 1, toom6 + 2, toom6 + 3, toom6 + 4, toom6 + 5, transform_squares - 1, transform_squares,
              transform_squares + 1, transform_squares + 2, transform_squares + 3, 2 * transform_squares + 1,
              transform - 1, transform, transform + 1, 3 * transform + 5, 3328, 3329, 3072, 8191, 8192 };
    std::mt19937_64 random(20261219);
    gmp::Integer value;
    gmp::Integer expected;
    for (auto const length : lengths) {
        for (auto const fill : { Fill::Random, Fill::Random, Fill::Full, Fill::ZeroRuns }) {
            SCOPED_TRACE(std::to_string(length) + " limbs, fill " + std::to_string(static_cast<int>(fill)));
            auto const limbs = operand(random, length, fill);
            gmp::assign(value, limbs);
            mpz_mul(expected.get(), value.get(), value.get());
            EXPECT_TRUE(gmp::same_value(square(Natural::from_limbs(limbs)), expected));
            // A product of two equal values takes the square's path.
            EXPECT_TRUE(
                gmp::same_value(Natural::mul(Natural::from_limbs(limbs), Natural::from_limbs(limbs)), expected));
        }
    }
    // One and two limbs stay in the small form; squares of the largest values that do are checked in full.
    for (Wide const small : { Wide { all_ones }, ~Wide { 0 }, (Wide { 1 } << 127) | 1 }) {
        gmp::assign(value, Natural(small));
        mpz_mul(expected.get(), value.get(), value.get());
        EXPECT_TRUE(gmp::same_value(square(Natural(small)), expected));
    }
}

// Toom-Cook in six and in eight pieces called directly, whatever lengths the thresholds give them: from the shortest
// length each takes, with every remainder of the length modulo the piece count (a top piece of one limb up to a full
// one), around lengths where the pieces of products go on to Toom-3, to Toom-4 and to Toom-8 and where the pieces of
// squares go on to Toom-3's and Toom-4's squares (pieces one limb below the threshold, at it and, evaluated, above
// it); products, squares and a product of two equal values; with random limbs, every limb against a sparse operand and
// every limb in both (the largest values at every point, where the interpolation's width is tightest), and runs of zero
// limbs (both signs at the negative points).
TEST(NaturalMul, ToomInSixAndEightPiecesMatchesGmp)
{
    using Toom = void (*)(Limb*, Limb const*, Limb const*, std::size_t);
    using ToomSquare = void (*)(Limb*, Limb const*, std::size_t);
    struct Method {
        std::size_t pieces;
        std::size_t shortest;
        Toom multiply;
        ToomSquare square;
    };
    Method const methods[] = {
        { 6, 36, toom6::multiply, toom6::square },
        { 8, 57, toom8::multiply, toom8::square },
    };
    struct Shape {
        Fill left;
        Fill right;
    };
    Shape const shapes[] = {
        { Fill::Random, Fill::Random },
        { Fill::Full, Fill::ZeroRuns },
        { Fill::Full, Fill::Full },
        { Fill::ZeroRuns, Fill::ZeroRuns },
    };
    std::mt19937_64 random(20261221);
    gmp::Integer left_value;
    gmp::Integer right_value;
    gmp::Integer expected;
    for (auto const& method : methods) {
        std::size_t const p = method.pieces;
        std::vector<std::size_t> lengths;
        for (std::size_t const base : { method.shortest, 2 * p * p, p * BinaryRadix::toom3_threshold,
                 p * BinaryRadix::toom4_threshold, p * BinaryRadix::toom8_threshold,
                 p * (BinaryRadix::toom3_square_threshold - 1), p * (BinaryRadix::toom4_square_threshold - 1) }) {
            for (std::size_t extra = 0; extra < p; ++extra)
                lengths.push_back(base + extra);
        }
        for (auto const n : lengths) {
            for (auto const& shape : shapes) {
                SCOPED_TRACE(std::to_string(p) + " pieces, " + std::to_string(n) + " limbs, fills "
                    + std::to_string(static_cast<int>(shape.left)) + " and "
                    + std::to_string(static_cast<int>(shape.right)));
                auto const left = operand(random, n, shape.left);
                auto const right = operand(random, n, shape.right);
                gmp::assign(left_value, left);
                gmp::assign(right_value, right);

                std::vector<Limb> product(2 * n);
                method.multiply(product.data(), left.data(), right.data(), n);
                mpz_mul(expected.get(), left_value.get(), right_value.get());
                EXPECT_TRUE(gmp::same_value(Natural::from_limbs(product), expected)) << "product";

                method.square(product.data(), left.data(), n);
                mpz_mul(expected.get(), left_value.get(), left_value.get());
                EXPECT_TRUE(gmp::same_value(Natural::from_limbs(product), expected)) << "square";

                auto const copy = left;
                method.multiply(product.data(), left.data(), copy.data(), n);
                EXPECT_TRUE(gmp::same_value(Natural::from_limbs(product), expected)) << "product of equal values";
            }
        }
    }
}

// a * b (a at least as long as b; a square when both are the same vector) by the transform, whatever lengths the
// thresholds give it.
Natural transformed(std::vector<Limb> const& a, std::vector<Limb> const& b)
{
    std::vector<Limb> product(a.size() + b.size());
    karatsuba::multiply_by_transform<BinaryRadix>(product.data(), a.data(), a.size(), b.data(), b.size());
    return Natural::from_limbs(std::move(product));
}

// The transform cuts limbs into the widest chunks whose coefficients stay below the product of its primes; the width
// narrows by a bit where the chunk count of the shorter operand reaches a power of two. At the last length of each
// width every chunk full gives the largest coefficients that width has to hold, so a width one bit too wide there
// loses the top of a coefficient. Squares, balanced products and products by an operand twice as long (cut into
// pieces that share the shorter one's transforms) are compared with GMP on both sides of each narrowing from 256
// limbs on (below the transform's thresholds on any processor), by the transform called directly and by the product
// and the square whichever method they choose.
TEST(NaturalMul, TransformMatchesGmpWhereItsChunksNarrow)
{
    std::vector<std::size_t> edges;
    for (std::size_t length = 256; length < 12'000; ++length) {
        if (transform::chunk_bits(length + 1) != transform::chunk_bits(length)) {
            edges.push_back(length);
            edges.push_back(length + 1);
        }
    }
    ASSERT_GE(edges.size(), 4U) << "the lengths up to 12,000 limbs cross at least two widths";
    std::mt19937_64 random(20261220);
    gmp::Integer left_value;
    gmp::Integer right_value;
    gmp::Integer expected;
    for (auto const length : edges) {
        for (auto const fill : { Fill::Full, Fill::Random }) {
            SCOPED_TRACE(std::to_string(length) + " limbs, fill " + std::to_string(static_cast<int>(fill)));
            auto const right = operand(random, length, fill);
            gmp::assign(right_value, right);
            mpz_mul(expected.get(), right_value.get(), right_value.get());
            EXPECT_TRUE(gmp::same_value(transformed(right, right), expected));
            EXPECT_TRUE(gmp::same_value(square(Natural::from_limbs(right)), expected));
            for (std::size_t const left_length : { length, 2 * length + 1 }) {
                auto const left = operand(random, left_length, fill);
                gmp::assign(left_value, left);
                mpz_mul(expected.get(), left_value.get(), right_value.get());
                EXPECT_TRUE(gmp::same_value(transformed(left, right), expected));
                EXPECT_TRUE(
                    gmp::same_value(Natural::mul(Natural::from_limbs(left), Natural::from_limbs(right)), expected));
            }
        }
    }
}

// The transform takes eight lanes of the processor's 512-bit vectors where it has them (its butterflies, its last and
// first three stages turned eight blocks at a time, its steps of three, its pointwise products and the join), and the
// portable loops elsewhere; each lane must keep their bounds and residues. Squares and products by the
// transform at 2^k points (1024 limbs), at 3 2^k (1700), folded (1500), in pieces that share the shorter operand's
// transforms (3001 by 1024) and at the lengths the thresholds first send to it, every limb full (the largest residues
// at every stage) and random, through the vectors and through the portable loops on the same thread, compared with
// GMP, and their coefficients compared with each other.
TEST(NaturalMul, TransformMatchesGmpThroughTheVectorsAndThePortableLoops)
{
    struct Shape {
        std::size_t left;
        std::size_t right;
    };
    std::size_t const squares = BinaryRadix::square_transform_threshold;
    std::size_t const products = BinaryRadix::transform_threshold;
    Shape const shapes[] = { { 1024, 1024 }, { 1700, 1700 }, { 1500, 1500 }, { 1501, 1499 }, { 3001, 1024 },
        { squares, squares }, { products + 1, products } };
    std::mt19937_64 random(20261222);
    gmp::Integer left_value;
    gmp::Integer right_value;
    gmp::Integer expected;
    for (bool const portable : { false, true }) {
        transform::set_portable_loops(portable);
        for (auto const& shape : shapes) {
            for (auto const fill : { Fill::Full, Fill::Random }) {
                SCOPED_TRACE(std::to_string(shape.left) + " by " + std::to_string(shape.right) + " limbs, fill "
                    + std::to_string(static_cast<int>(fill)) + (portable ? ", portable loops" : ", vectors"));
                auto const left = operand(random, shape.left, fill);
                auto const right = operand(random, shape.right, fill);
                gmp::assign(left_value, left);
                gmp::assign(right_value, right);
                mpz_mul(expected.get(), left_value.get(), right_value.get());
                EXPECT_TRUE(gmp::same_value(transformed(left, right), expected));
                EXPECT_TRUE(
                    gmp::same_value(Natural::mul(Natural::from_limbs(left), Natural::from_limbs(right)), expected));
                mpz_mul(expected.get(), left_value.get(), left_value.get());
                EXPECT_TRUE(gmp::same_value(transformed(left, left), expected));
                EXPECT_TRUE(gmp::same_value(square(Natural::from_limbs(left)), expected));
            }
        }
    }
    // The two give the same coefficients, limb for limb, though a lazy product of the vectors may differ by p.
    for (auto const& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.left) + " by " + std::to_string(shape.right) + " limbs, coefficients");
        auto const left = operand(random, shape.left, Fill::Full);
        auto const right = operand(random, shape.right, Fill::Random);
        std::size_t const bits = transform::chunk_bits(shape.right);
        transform::set_portable_loops(true);
        auto const portable = transform::convolution(left.data(), left.size(), right.data(), right.size(), bits);
        auto const portable_square = transform::convolution(left.data(), left.size(), left.data(), left.size(), bits);
        transform::set_portable_loops(false);
        EXPECT_EQ(transform::convolution(left.data(), left.size(), right.data(), right.size(), bits), portable);
        EXPECT_EQ(transform::convolution(left.data(), left.size(), left.data(), left.size(), bits), portable_square);
    }
}

// The least balanced length whose coefficients in the transform (twice the chunks, less one) pass `points`.
std::size_t first_length_past(std::size_t points)
{
    std::size_t length = 1;
    while (2 * transform::chunk_count(length, transform::chunk_bits(length)) - 1 <= points)
        ++length;
    return length;
}

// Coefficients just past a transform length are taken at that length, the top ones folded onto the lowest, which a
// small transform of the low chunks gives apart; the difference restores the top ones. Lengths whose coefficients pass
// each transform length by one or two (the smallest fold), by a few limbs' worth and by about a tenth, and operands of
// different lengths, every chunk full (the largest coefficients, so that a top coefficient left folded or a low one
// taken from the wrong chunks changes the value) and random, as squares and as products, compared with GMP: by the
// transform called directly, and by the product and the square, whichever method their thresholds choose.
TEST(NaturalMul, TransformFoldsCoefficientsPastItsLength)
{
    std::mt19937_64 random(20261221);
    gmp::Integer left_value;
    gmp::Integer right_value;
    gmp::Integer expected;
    for (std::size_t const points : { 2048, 3072, 4096, 6144, 8192, 12288, 16384 }) {
        std::size_t const first = first_length_past(points);
        for (std::size_t const length : { first, first + 1, first + 5, first + first / 10 }) {
            for (auto const fill : { Fill::Full, Fill::Random }) {
                SCOPED_TRACE(std::to_string(length) + " limbs past " + std::to_string(points) + " points, fill "
                    + std::to_string(static_cast<int>(fill)));
                auto const right = operand(random, length, fill);
                gmp::assign(right_value, right);
                mpz_mul(expected.get(), right_value.get(), right_value.get());
                EXPECT_TRUE(gmp::same_value(transformed(right, right), expected));
                EXPECT_TRUE(gmp::same_value(square(Natural::from_limbs(right)), expected));
                for (std::size_t const left_length : { length, length + 1, length + length / 3 }) {
                    auto const left = operand(random, left_length, fill);
                    gmp::assign(left_value, left);
                    mpz_mul(expected.get(), left_value.get(), right_value.get());
                    EXPECT_TRUE(gmp::same_value(transformed(left, right), expected));
                    EXPECT_TRUE(
                        gmp::same_value(Natural::mul(Natural::from_limbs(left), Natural::from_limbs(right)), expected));
                }
            }
        }
    }
}

// The products' scratch room is kept per thread and per level of their recursion. Threads that multiply at once, each
// through products that grow and shrink (a level's room taken again larger, smaller and larger still) and through
// every split from Karatsuba to Toom-8, squares among them, must each get their own room: compared with GMP.
TEST(NaturalMul, ThreadsKeepTheirOwnScratch)
{
    std::size_t const lengths[] = { 40, 2200, 130, 700, 1500, 90, 2000, 300, 1100 };
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        threads.emplace_back([seed, &lengths] {
            std::mt19937_64 random(seed);
            gmp::Integer left_value;
            gmp::Integer right_value;
            gmp::Integer expected;
            for (int round = 0; round < 2; ++round) {
                for (std::size_t const length : lengths) {
                    std::size_t const shift = (seed + static_cast<unsigned>(round)) * 7;
                    auto const left = operand(random, length + shift, Fill::Random);
                    auto const right = seed % 2 == 0 ? left : operand(random, length, Fill::Full);
                    gmp::assign(left_value, left);
                    gmp::assign(right_value, right);
                    mpz_mul(expected.get(), left_value.get(), right_value.get());
                    EXPECT_TRUE(
                        gmp::same_value(Natural::mul(Natural::from_limbs(left), Natural::from_limbs(right)), expected))
                        << "thread " << seed << ", " << left.size() << " x " << right.size() << " limbs";
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}

} // namespace
