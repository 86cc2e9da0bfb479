/*
 * Shifts left by moving whole limbs first and then the remaining 0 to 63 bits, with a carry from
 * limb to limb.
 */
#include "number/natural/natural_detail.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural {

Natural Natural::shl(Natural value, std::size_t bits)
{
    std::vector<Limb> source
        = value.is_small() ? small_to_limbs(value.small_value()) : std::move(*std::get_if<1>(&value.m_value));
    while (!source.empty() && source.back() == 0)
        source.pop_back();
    // Zero leaves before the buffer below is sized from the shift count.
    if (source.empty())
        return Natural();
    std::size_t const limb_shift = bits / 64;
    unsigned const bit_shift = static_cast<unsigned>(bits % 64);
    std::vector<Limb> result(limb_shift + source.size() + 1, 0);
    // Handled apart because the carry would need a shift by 64, which is undefined for a 64-bit
    // limb.
    if (bit_shift == 0) {
        std::copy(source.begin(), source.end(), result.begin() + static_cast<std::ptrdiff_t>(limb_shift));
    } else {
        Limb carry = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            result[limb_shift + i] = (source[i] << bit_shift) | carry;
            carry = source[i] >> (64 - bit_shift);
        }
        // The spare top limb takes the last carry: {2^63} shifted by 1 gives {0, 1}.
        result[limb_shift + source.size()] = carry;
    }
    return normalized(std::move(result));
}

} // namespace vela_core::number::natural
