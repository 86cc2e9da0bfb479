/*
 * Picks a multiplication route by operand size. Two small values go through a fixed four-limb
 * product, a limb vector times a small value through one or two single-limb passes, and two limb
 * vectors through the Karatsuba templates with BinaryRadix as their radix. Products are written to
 * buffers sized for the longest possible result, then shortened at the top before a Natural is
 * built from them. The rvalue overloads differ only in reusing an expiring operand's vector where
 * the product can be formed in place.
 */
#include "number/natural/karatsuba.hpp"
#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <cassert>
#include <utility>

namespace vela_core::number::natural {

std::array<Limb, 4> mul_u128_u128(Wide left, Wide right)
{
    Limb const a[2] = { static_cast<Limb>(left), static_cast<Limb>(left >> 64) };
    Limb const b[2] = { static_cast<Limb>(right), static_cast<Limb>(right >> 64) };
    std::array<Limb, 4> product {};
    BinaryRadix::mul_basecase(product.data(), a, 2, b, 2);
    return product;
}

void mul_limbs_u64(std::vector<Limb>& limbs, Limb factor)
{
    Limb const carry = BinaryRadix::mul_1(limbs.data(), limbs.data(), limbs.size(), factor);
    if (carry != 0)
        limbs.push_back(carry);
}

void mul_limbs_u128(std::vector<Limb>& limbs, Wide factor)
{
    std::size_t const n = limbs.size();
    std::vector<Limb> high_part(n + 1);
    // The high half is multiplied first, into its own buffer, because the low pass below
    // overwrites the limbs it reads.
    high_part[n] = BinaryRadix::mul_1(high_part.data(), limbs.data(), n, static_cast<Limb>(factor >> 64));
    limbs.resize(n + 2, 0);
    limbs[n] = BinaryRadix::mul_1(limbs.data(), limbs.data(), n, static_cast<Limb>(factor));
    // The high part counts 2^64 times as much, so it is added one limb up: {3} times 2^64 + 2
    // gives {6, 0, 0} plus {3, 0} at limb 1, which is {6, 3, 0}, cut to {6, 3}.
    [[maybe_unused]] Limb const carry = BinaryRadix::add_n(limbs.data() + 1, limbs.data() + 1, high_part.data(), n + 1);
    assert(carry == 0 && "n limbs times 128 bits fit in n + 2 limbs");
    while (limbs.size() > n && limbs.back() == 0)
        limbs.pop_back();
}

std::vector<Limb> mul_schoolbook(std::span<Limb const> outer, std::span<Limb const> inner)
{
    std::vector<Limb> result(outer.size() + inner.size(), 0);
    // With an empty operand the result is as many zero limbs as the other one has, not an empty
    // vector.
    if (outer.empty() || inner.empty())
        return result;
    BinaryRadix::mul_basecase(result.data(), inner.data(), inner.size(), outer.data(), outer.size());
    if (result.back() == 0)
        result.pop_back();
    return result;
}

std::vector<Limb> mul_limbs(std::span<Limb const> x, std::span<Limb const> y)
{
    // Only the view shrinks. With both top limbs nonzero, the product has at most one zero limb on
    // top, so the single pop_back below is enough.
    while (!x.empty() && x.back() == 0)
        x = x.first(x.size() - 1);
    while (!y.empty() && y.back() == 0)
        y = y.first(y.size() - 1);
    if (x.empty() || y.empty())
        return {};
    if (x.size() < y.size())
        std::swap(x, y);
    std::vector<Limb> result(x.size() + y.size());
    // A value times itself takes the square's fewer products; operands that differ mostly differ in their lowest limb.
    if (x.size() == y.size() && (x.data() == y.data() || std::equal(x.begin(), x.end(), y.begin())))
        karatsuba::square<BinaryRadix>(result.data(), x.data(), x.size());
    else
        karatsuba::multiply<BinaryRadix>(result.data(), x.data(), x.size(), y.data(), y.size());
    if (result.back() == 0)
        result.pop_back();
    return result;
}

namespace {

    Natural multiply_large_by_small(std::vector<Limb> limbs, Wide factor)
    {
        // A zero factor would otherwise leave a vector of zero limbs.
        if (factor == 0)
            return Natural();
        if ((factor >> 64) == 0)
            mul_limbs_u64(limbs, static_cast<Limb>(factor));
        else
            mul_limbs_u128(limbs, factor);
        return Natural::from_limbs(std::move(limbs));
    }

    Natural multiply_small_by_small(Wide left, Wide right)
    {
        auto const product = mul_u128_u128(left, right);
        // The wrapping 128-bit product is exact when the upper two limbs are zero: 2^64 times 2^63
        // fits, while 2^64 times 2^64 becomes the limbs {0, 0, 1}.
        if (product[2] == 0 && product[3] == 0)
            return Natural(left * right);
        std::vector<Limb> limbs(product.begin(), product.end());
        if (limbs.back() == 0)
            limbs.pop_back();
        return Natural::from_limbs(std::move(limbs));
    }

} // namespace

Natural Natural::mul(Natural const& left, Natural const& right)
{
    if (left.is_small() && right.is_small())
        return multiply_small_by_small(left.small_value(), right.small_value());
    if (right.is_small())
        return multiply_large_by_small(
            std::vector<Limb>(left.limbs().begin(), left.limbs().end()), right.small_value());
    if (left.is_small())
        return multiply_large_by_small(
            std::vector<Limb>(right.limbs().begin(), right.limbs().end()), left.small_value());
    return from_limbs(mul_limbs(left.limbs(), right.limbs()));
}

Natural Natural::mul(Natural&& left, Natural const& right)
{
    // One operand is large and the other small, so they cannot be the same object, and emptying
    // left does not disturb right.
    if (!left.is_small() && right.is_small())
        return multiply_large_by_small(std::move(*std::get_if<1>(&left.m_value)), right.small_value());
    return mul(static_cast<Natural const&>(left), right);
}

Natural Natural::mul(Natural const& left, Natural&& right)
{
    if (left.is_small() && !right.is_small())
        return multiply_large_by_small(std::move(*std::get_if<1>(&right.m_value)), left.small_value());
    return mul(left, static_cast<Natural const&>(right));
}

Natural Natural::mul(Natural&& left, Natural&& right)
{
    // A small right has no vector to reuse, so left is offered instead; two large operands end in
    // the general product, which needs a fresh buffer.
    if (right.is_small())
        return mul(std::move(left), static_cast<Natural const&>(right));
    return mul(static_cast<Natural const&>(left), std::move(right));
}

Natural square(Natural const& value)
{
    if (value.is_small())
        return Natural::mul(value, value);
    auto limbs = value.limbs();
    // A value with no nonzero limb ends as an empty span, which skips the squaring and passes an
    // empty vector on.
    while (!limbs.empty() && limbs.back() == 0)
        limbs = limbs.first(limbs.size() - 1);
    std::vector<Limb> result(2 * limbs.size());
    if (!limbs.empty())
        karatsuba::square<BinaryRadix>(result.data(), limbs.data(), limbs.size());
    return normalized(std::move(result));
}

} // namespace vela_core::number::natural
