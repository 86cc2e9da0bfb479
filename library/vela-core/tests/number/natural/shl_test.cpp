/*
 * Shifts naturals left and compares the limbs with hand-written lists, least significant 64-bit
 * limb first and without top zeros, so zero is the empty list.
 */
#include "number/natural/reference.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vela_core/number/natural.hpp>

namespace {

using namespace vela_core::number::natural;

TEST(NaturalShl, MultipliesByPowersOfTwo)
{
    struct Case {
        Natural value;
        std::size_t bits;
        std::vector<Limb> expected;
    };
    // A shift of 200 is three whole limbs and 8 bits (3 * 64 + 8): three zero limbs come in front
    // and 1, 2, 3 each move up by 8.
    Case const cases[] = {
        { Natural(Wide { 1 }), 0, { 1 } },
        { Natural(Wide { 1 }), 127, { 0, Limb { 1 } << 63 } },
        { Natural(Wide { 1 }), 128, { 0, 0, 1 } },
        { Natural(Wide { 3 }), 63, { Limb { 1 } << 63, 1 } },
        { Natural(~Wide { 0 }), 1, { ~Limb { 0 } - 1, ~Limb { 0 }, 1 } },
        { Natural::from_limbs({ 5, 0, 0, 0 }), 64, { 0, 5 } },
        { Natural::from_limbs({ 1, 2, 3 }), 200, { 0, 0, 0, Limb { 1 } << 8, Limb { 2 } << 8, Limb { 3 } << 8 } },
        { Natural(), 1000, {} },
        { Natural::from_limbs({}), 5, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.fmt() + " << " + std::to_string(c.bits));
        EXPECT_EQ(reference::limbs_of(Natural::shl(c.value, c.bits)), c.expected);
    }
}

} // namespace
