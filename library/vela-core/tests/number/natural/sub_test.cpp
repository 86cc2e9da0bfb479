/*
 * Checks subtraction of naturals in both outcomes: a difference compared limb by limb and added
 * back to the right operand, and the overflow error when the right operand is larger. The operands
 * mix values built from a 128-bit integer with values built from limb lists, some with zero top
 * limbs.
 */
#include "number/natural/reference.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <vela_core/number/natural.hpp>

namespace {

using namespace vela_core::number::natural;
using vela_core::number::overflow_message;

constexpr Limb all_ones = ~Limb { 0 };
constexpr Wide max128 = ~Wide { 0 };

TEST(NaturalSub, BorrowsThroughEveryFormCombination)
{
    struct Case {
        std::string_view name;
        Natural left;
        Natural right;
        std::vector<Limb> expected;
    };
    // Taking 1 from { 0, 0, 1 }, which is 2^128, borrows through both zero limbs: they become all
    // ones and the emptied top limb leaves the result.
    Case const cases[] = {
        { "small", Natural(Wide { 5 }), Natural(Wide { 3 }), { 2 } },
        { "small to zero", Natural(max128), Natural(max128), {} },
        { "large minus small borrowing to the top", Natural::from_limbs({ 0, 0, 1 }), Natural(Wide { 1 }),
            { all_ones, all_ones } },
        { "large minus large to zero", Natural::from_limbs({ 4, 5, 6 }), Natural::from_limbs({ 4, 5, 6 }), {} },
        { "large minus large with borrow", Natural::from_limbs({ 0, 0, 0, 2 }), Natural::from_limbs({ 1, 0, 0, 1 }),
            { all_ones, all_ones, all_ones } },
        { "large minus longer large with top zeros", Natural::from_limbs({ 9, 9, 9 }),
            Natural::from_limbs({ 1, 1, 1, 0, 0 }), { 8, 8, 8 } },
        { "small minus large holding a small value", Natural(Wide { 10 }), Natural::from_limbs({ 3, 0, 0 }), { 7 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const difference = Natural::sub(c.left, c.right);
        // Stops the test here on failure, since the lines below read the value.
        ASSERT_FALSE(difference.is_error());
        EXPECT_EQ(reference::limbs_of(difference.value()), c.expected);
        // The sum must equal the left operand even where the right one was built with zero top
        // limbs.
        EXPECT_EQ(Natural::add(difference.value(), c.right), c.left);
    }
}

TEST(NaturalSub, FailsWhenTheRightOperandIsLarger)
{
    struct Case {
        std::string_view name;
        Natural left;
        Natural right;
    };
    // Size goes by value, not by limb count: { 5, 0, 0 } is still less than 6. With equal top
    // limbs the next one down decides, so { 9, 2, 3 } is less than { 0, 3, 3 } despite its larger
    // lowest limb.
    Case const cases[] = {
        { "small", Natural(Wide { 3 }), Natural(Wide { 4 }) },
        { "small minus large", Natural(max128), Natural::from_limbs({ 0, 0, 1 }) },
        { "large minus small", Natural::from_limbs({ 5, 0, 0 }), Natural(Wide { 6 }) },
        { "large minus longer large", Natural::from_limbs({ 1, 2, 3 }), Natural::from_limbs({ 1, 2, 3, 1 }) },
        { "large minus large of equal length", Natural::from_limbs({ 9, 2, 3 }), Natural::from_limbs({ 0, 3, 3 }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const difference = Natural::sub(c.left, c.right);
        ASSERT_TRUE(difference.is_error());
        EXPECT_EQ(difference.error().message, overflow_message);
    }
}

} // namespace
