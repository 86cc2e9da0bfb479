/*
 * Holds a natural number either as one Wide or as a vector of limbs, lowest first, and compares
 * values across the two forms. Operations work on limbs and pass their result to normalized, which
 * picks the form by trimmed length.
 */
#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"

#include <cassert>
#include <utility>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural {

// Stores the limbs untrimmed, so the result is in the large form even when they are few.
Natural Natural::from_limbs(std::vector<Limb> limbs)
{
    Natural result;
    result.m_value = std::move(limbs);
    return result;
}

Wide Natural::small_value() const
{
    assert(is_small() && "small_value() of a large value");
    return *std::get_if<0>(&m_value);
}

std::span<Limb const> Natural::limbs() const
{
    assert(!is_small() && "limbs() of a small value");
    return *std::get_if<1>(&m_value);
}

std::vector<Limb> small_to_limbs(Wide value)
{
    std::vector<Limb> limbs;
    // Tests the whole value, not its low limb, so 2^64 keeps the zero below and gives {0, 1}.
    if (value != 0)
        limbs.push_back(static_cast<Limb>(value));
    if ((value >> 64) != 0)
        limbs.push_back(static_cast<Limb>(value >> 64));
    return limbs;
}

void trim_limbs(std::vector<Limb>& limbs)
{
    while (!limbs.empty() && limbs.back() == 0)
        limbs.pop_back();
}

Natural normalized(std::vector<Limb> limbs)
{
    trim_limbs(limbs);
    if (limbs.size() > 2)
        return Natural::from_limbs(std::move(limbs));
    Wide value = 0;
    for (std::size_t i = limbs.size(); i > 0; --i)
        value = (value << 64) | limbs[i - 1];
    return Natural(value);
}

bool operator==(Natural const& left, Natural const& right)
{
    if (left.is_small() && right.is_small())
        return left.small_value() == right.small_value();
    // A large value may carry top zeros, so both sides are compared as trimmed limbs.
    auto as_limbs = [](Natural const& value) {
        if (value.is_small())
            return small_to_limbs(value.small_value());
        std::vector<Limb> limbs(value.limbs().begin(), value.limbs().end());
        trim_limbs(limbs);
        return limbs;
    };
    return as_limbs(left) == as_limbs(right);
}

} // namespace vela_core::number::natural
