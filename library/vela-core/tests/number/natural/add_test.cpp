/*
 * Checks addition of naturals against sums written out by hand, with operands built from a 128-bit
 * value or from a limb vector in each pairing, so that carries cross from one form into the other.
 */
#include "number/natural/reference.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <vela_core/number/natural.hpp>

namespace {

using namespace vela_core::number::natural;

// Adding 1 to a full limb leaves 0 and carries 1, so a run of these passes a carry along its whole
// length.
constexpr Limb all_ones = ~Limb { 0 };
constexpr Wide max128 = ~Wide { 0 };

TEST(NaturalAdd, CarriesThroughEveryFormCombination)
{
    struct Case {
        std::string_view name;
        Natural left;
        Natural right;
        // Lowest limb first, without zero limbs on top: 2^128 is { 0, 0, 1 }.
        std::vector<Limb> expected;
    };
    // At the limit, twice 2^128 - 1 is 2^129 - 2, hence limbs 2^64 - 2, 2^64 - 1 and 1.
    Case const cases[] = {
        { "small", Natural(Wide { 2 }), Natural(Wide { 3 }), { 5 } },
        { "small overflowing 128 bits", Natural(max128), Natural(Wide { 1 }), { 0, 0, 1 } },
        { "small at the limit", Natural(max128), Natural(max128), { all_ones - 1, all_ones, 1 } },
        { "large plus small carrying out", Natural::from_limbs({ all_ones, all_ones, all_ones }), Natural(Wide { 1 }),
            { 0, 0, 0, 1 } },
        { "small plus large", Natural(max128), Natural::from_limbs({ 1, 0, 5 }), { 0, 0, 6 } },
        { "large plus shorter large", Natural::from_limbs({ all_ones, all_ones, all_ones, 7 }),
            Natural::from_limbs({ 1, 0, 0 }), { 0, 0, 0, 8 } },
        { "large plus longer large", Natural::from_limbs({ 1, 0, 0 }),
            Natural::from_limbs({ all_ones, all_ones, all_ones, all_ones }), { 0, 0, 0, 0, 1 } },
        { "large plus zero", Natural::from_limbs({ 1, 2, 3 }), Natural(), { 1, 2, 3 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference::limbs_of(Natural::add(c.left, c.right)), c.expected);
        // The swapped order makes each row also test the mirrored pairing, such as zero plus
        // large.
        EXPECT_EQ(reference::limbs_of(Natural::add(c.right, c.left)), c.expected);
    }
}

} // namespace
