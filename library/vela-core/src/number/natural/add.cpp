/*
 * Adds two naturals in whichever forms they come. Two small values add directly and move to limbs
 * only when 128 bits overflow. Otherwise the limbs of one operand take in the other from the
 * lowest limb up, and a carry left at the top lengthens them.
 */
#include "number/natural/limbs.hpp"

#include <cassert>
#include <utility>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural {

void add_limbs_u128(std::vector<Limb>& limbs, Wide value)
{
    Wide carry = value;
    for (std::size_t i = 0; i < limbs.size() && carry != 0; ++i) {
        Wide const sum = Wide { limbs[i] } + static_cast<Limb>(carry);
        limbs[i] = static_cast<Limb>(sum);
        // The carry can outgrow one limb: adding 2^128 - 1 to a lowest limb of 1 leaves 0 there
        // and carries (2^64 - 1) + 1 = 2^64.
        carry = (carry >> 64) + (sum >> 64);
    }
    while (carry != 0) {
        limbs.push_back(static_cast<Limb>(carry));
        carry >>= 64;
    }
}

void add_limbs(std::vector<Limb>& accumulator, std::span<Limb const> addend)
{
    assert(accumulator.size() >= addend.size() && "the accumulator is the longer operand");
    Limb const carry = BinaryRadix::add_n(accumulator.data(), accumulator.data(), addend.data(), addend.size());
    Limb const overflow
        = BinaryRadix::add_1(accumulator.data() + addend.size(), accumulator.size() - addend.size(), carry);
    if (overflow != 0)
        accumulator.push_back(1);
}

Natural Natural::add(Natural left, Natural const& right)
{
    if (left.is_small() && right.is_small()) {
        Wide const a = left.small_value();
        Wide const b = right.small_value();
        Wide const sum = a + b;
        // Unsigned addition wraps, so a sum below a has lost 2^128: 2^128 - 1 plus 1 gives 0, kept
        // as limbs 0, 0, 1.
        if (sum >= a)
            return Natural(sum);
        return from_limbs({ static_cast<Limb>(sum), static_cast<Limb>(sum >> 64), 1 });
    }
    if (right.is_small()) {
        add_limbs_u128(*std::get_if<1>(&left.m_value), right.small_value());
        return left;
    }
    if (left.is_small()) {
        std::vector<Limb> limbs(right.limbs().begin(), right.limbs().end());
        add_limbs_u128(limbs, left.small_value());
        return from_limbs(std::move(limbs));
    }
    auto& accumulator = *std::get_if<1>(&left.m_value);
    // The accumulator must not be the shorter operand, so a longer right side is copied and takes
    // that role.
    if (accumulator.size() >= right.limbs().size()) {
        add_limbs(accumulator, right.limbs());
        return left;
    }
    std::vector<Limb> longer(right.limbs().begin(), right.limbs().end());
    add_limbs(longer, accumulator);
    return from_limbs(std::move(longer));
}

} // namespace vela_core::number::natural
