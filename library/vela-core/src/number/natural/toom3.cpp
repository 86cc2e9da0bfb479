/*
 * Multiplies or squares numbers of n limbs by cutting each operand into three pieces of k limbs,
 * the top one possibly shorter, and reading the pieces as a polynomial of degree two. Evaluation
 * gives five signed values per operand, the values are multiplied or squared point by point, and
 * interpolation recovers the five coefficients of the product. These are then added into r at
 * multiples of k limbs. Between the steps all values live in vectors of their own, so r is written
 * only at the end.
 */
#include "number/natural/toom3.hpp"

#include "number/natural/karatsuba.hpp"
#include "number/natural/limbs.hpp"

#include <algorithm>
#include <cassert>
#include <span>
#include <utility>
#include <vector>

namespace vela_core::number::natural::toom3 {

namespace {

    // The values between evaluation and interpolation can be negative: a magnitude without top zeros and a sign.
    struct Signed {
        std::vector<Limb> magnitude;
        // Zero is an empty magnitude with this false. The helpers keep it so, since a zero marked
        // negative would trip the assertion in add_at.
        bool negative = false;
    };

    // Narrows the view before copying, so {7, 0, 0} becomes {7} and an all-zero piece becomes
    // empty.
    std::vector<Limb> trimmed(std::span<Limb const> limbs)
    {
        while (!limbs.empty() && limbs.back() == 0)
            limbs = limbs.first(limbs.size() - 1);
        return { limbs.begin(), limbs.end() };
    }

    // -1, 0 or 1 as a is below, equal to or above b; both without top zeros.
    int compare(std::vector<Limb> const& a, std::vector<Limb> const& b)
    {
        // With no top zeros, the longer magnitude is the larger one.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        for (std::size_t i = a.size(); i > 0; --i) {
            if (a[i - 1] != b[i - 1])
                return a[i - 1] < b[i - 1] ? -1 : 1;
        }
        return 0;
    }

    std::vector<Limb> add_magnitudes(std::vector<Limb> const& a, std::vector<Limb> const& b)
    {
        auto const& longer = a.size() >= b.size() ? a : b;
        auto const& shorter = a.size() >= b.size() ? b : a;
        // One limb more than the longer operand, for the carry out: {2^64 - 1} + {1} gives {0, 1}.
        // Unused, it is trimmed again.
        std::vector<Limb> sum(longer.size() + 1, 0);
        Limb const carry = BinaryRadix::add_n(sum.data(), longer.data(), shorter.data(), shorter.size());
        // The upper limbs must be in place before the carry is run through them.
        std::copy(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end(),
            sum.begin() + static_cast<std::ptrdiff_t>(shorter.size()));
        sum.back() = BinaryRadix::add_1(sum.data() + shorter.size(), longer.size() - shorter.size(), carry);
        trim_limbs(sum);
        return sum;
    }

    // a - b for a >= b.
    std::vector<Limb> subtract_magnitudes(std::vector<Limb> const& a, std::vector<Limb> const& b)
    {
        // Starting from a copy of a leaves its upper limbs in place for the borrow to run through.
        std::vector<Limb> difference(a);
        Limb const borrow = BinaryRadix::sub_n(difference.data(), a.data(), b.data(), b.size());
        [[maybe_unused]] Limb const left
            = BinaryRadix::sub_1(difference.data() + b.size(), a.size() - b.size(), borrow);
        assert(left == 0 && "the larger magnitude first");
        trim_limbs(difference);
        return difference;
    }

    // Opposite signs subtract the smaller magnitude from the larger and keep the larger one's
    // sign: -5 + 3 has order 1 and gives -2. Equal magnitudes return the plain zero.
    Signed add(Signed const& a, Signed const& b)
    {
        if (a.negative == b.negative)
            return { add_magnitudes(a.magnitude, b.magnitude), a.negative };
        int const order = compare(a.magnitude, b.magnitude);
        if (order == 0)
            return {};
        if (order > 0)
            return { subtract_magnitudes(a.magnitude, b.magnitude), a.negative };
        return { subtract_magnitudes(b.magnitude, a.magnitude), b.negative };
    }

    Signed subtract(Signed const& a, Signed b)
    {
        if (!b.magnitude.empty())
            b.negative = !b.negative;
        return add(a, b);
    }

    // Needs bits from 1 to 63, as a shift by 64 - bits would otherwise be undefined or wrong.
    Signed shifted_left(Signed value, unsigned bits)
    {
        value.magnitude.push_back(0);
        // From the top down, so that each limb still finds its lower neighbour unshifted.
        for (std::size_t i = value.magnitude.size() - 1; i > 0; --i)
            value.magnitude[i] = (value.magnitude[i] << bits) | (value.magnitude[i - 1] >> (64 - bits));
        value.magnitude[0] <<= bits;
        trim_limbs(value.magnitude);
        return value;
    }

    // value / 2, exactly.
    Signed halved(Signed value)
    {
        auto& limbs = value.magnitude;
        assert((limbs.empty() || (limbs[0] & 1) == 0) && "an even value");
        // From the bottom up, so that each limb takes the low bit of a neighbour not yet halved:
        // {0, 1} becomes {2^63, 0}, then {2^63}.
        for (std::size_t i = 0; i < limbs.size(); ++i)
            limbs[i] = (limbs[i] >> 1) | (i + 1 < limbs.size() ? limbs[i + 1] << 63 : 0);
        trim_limbs(limbs);
        return value;
    }

    // value / 3, exactly: from the bottom, each quotient limb is the limb times the inverse of 3 modulo 2^64, and the
    // high part of the quotient limb times 3 is borrowed from the limb above.
    Signed divided_by_3(Signed value)
    {
        // Three times this is 2^65 + 1, which is 1 modulo 2^64.
        constexpr Limb inverse_of_3 = 0xAAAA'AAAA'AAAA'AAABULL;
        Limb borrow = 0;
        // For {2, 1}, that is 2^64 + 2, the first quotient limb is 0x5555555555555556. Three times
        // that has high part 1, which takes the upper limb to 0.
        for (auto& limb : value.magnitude) {
            Limb const lowered = limb - borrow;
            Limb const under = limb < borrow ? 1 : 0;
            Limb const quotient = lowered * inverse_of_3;
            borrow = static_cast<Limb>((Wide { quotient } * 3) >> 64) + under;
            limb = quotient;
        }
        assert(borrow == 0 && "a multiple of 3");
        trim_limbs(value.magnitude);
        return value;
    }

    Signed product(Signed const& a, Signed const& b)
    {
        auto magnitude = karatsuba::product<BinaryRadix>(a.magnitude, b.magnitude);
        bool const negative = !magnitude.empty() && a.negative != b.negative;
        return { std::move(magnitude), negative };
    }

    Signed squared(Signed const& a)
    {
        auto const& limbs = a.magnitude;
        if (limbs.empty())
            return {};
        // The top limb of a square can be zero, as for 3 squared in two limbs, hence the trim
        // below.
        std::vector<Limb> magnitude(2 * limbs.size());
        karatsuba::square<BinaryRadix>(magnitude.data(), limbs.data(), limbs.size());
        trim_limbs(magnitude);
        return { std::move(magnitude), false };
    }

    // The operand at 0, 1, -1, -2 and infinity, as a polynomial in X = 2^(64 k) with the given pieces.
    struct Points {
        Signed at_0;
        Signed at_1;
        Signed at_minus_1;
        Signed at_minus_2;
        Signed at_infinity;
    };

    // Pieces 2, 3, 4 from the lowest give 2, 9, 3, 12 and 4 in the order of Points; for -2 the
    // steps are 2 * 4 - 3 = 5, then 2 * 5 + 2 = 12.
    Points evaluate(Limb const* limbs, std::size_t n, std::size_t k)
    {
        Signed const low { trimmed({ limbs, k }), false };
        Signed const middle { trimmed({ limbs + k, k }), false };
        Signed const high { trimmed({ limbs + 2 * k, n - 2 * k }), false };
        Signed const outer = add(low, high);
        Points points;
        points.at_1 = add(outer, middle);
        points.at_minus_1 = subtract(outer, middle);
        // a0 - 2 a1 + 4 a2 = 2 (2 a2 - a1) + a0
        points.at_minus_2 = add(shifted_left(subtract(shifted_left(high, 1), middle), 1), low);
        points.at_0 = low;
        points.at_infinity = high;
        return points;
    }

    // r[offset, ...) += value; the sum stays inside r[0, length).
    void add_at(Limb* r, std::size_t length, std::size_t offset, Signed const& value)
    {
        assert(!value.negative && "the coefficients of a product are not negative");
        auto const& limbs = value.magnitude;
        if (limbs.empty())
            return;
        assert(offset + limbs.size() <= length && "the coefficient lies inside the product");
        // Added, not copied: a coefficient can take 2 k + 1 limbs while its neighbours start only
        // k apart, so they overlap.
        Limb const carry = BinaryRadix::add_n(r + offset, r + offset, limbs.data(), limbs.size());
        [[maybe_unused]] Limb const overflow
            = BinaryRadix::add_1(r + offset + limbs.size(), length - offset - limbs.size(), carry);
        assert(overflow == 0 && "the product fits in its limbs");
    }

    // r[0, 2n) from the product's values at the points (as Points holds them), the pieces k limbs long.
    void interpolate(Limb* r, std::size_t n, std::size_t k, Points const& values)
    {
        Signed const& v0 = values.at_0;
        Signed const& v1 = values.at_1;
        Signed const& v_minus_1 = values.at_minus_1;
        Signed const& v_minus_2 = values.at_minus_2;
        Signed const& v_infinity = values.at_infinity;

        // Bodrato's sequence for the points 0, 1, -1, -2 and infinity.
        Signed r3 = divided_by_3(subtract(v_minus_2, v1));
        // With c0 to c4 the product's coefficients, r3 holds -c1 + c2 - 3 c3 + 5 c4 here, and this
        // gives c1 + c3. For coefficients 2, 5, 9, 7, 4 the values are 2, 27, 3, 36 and 4, so r3 =
        // 3, r1 = 12 and r2 = 1.
        Signed r1 = halved(subtract(v1, v_minus_1));
        Signed r2 = subtract(v_minus_1, v0);
        // The half is c3 - 2 c4, so adding 2 c4 leaves c3: (1 - 3) / 2 + 8 = 7.
        r3 = add(halved(subtract(r2, r3)), shifted_left(v_infinity, 1));
        // Needs r1 while it is still c1 + c3: 1 + 12 - 4 = 9. The next line then takes c3 off it,
        // 12 - 7 = 5.
        r2 = subtract(add(r2, r1), v_infinity);
        r1 = subtract(r1, r3);

        std::fill(r, r + 2 * n, Limb { 0 });
        add_at(r, 2 * n, 0, v0);
        add_at(r, 2 * n, k, r1);
        add_at(r, 2 * n, 2 * k, r2);
        add_at(r, 2 * n, 3 * k, r3);
        add_at(r, 2 * n, 4 * k, v_infinity);
    }

} // namespace

void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n)
{
    assert(n >= 3 && "three pieces");
    // Rounded up, so that only the top piece is shorter: n = 11 gives pieces of 4, 4 and 3 limbs.
    std::size_t const k = (n + 2) / 3;
    Points const x = evaluate(a, n, k);
    Points const y = evaluate(b, n, k);
    interpolate(r, n, k,
        { product(x.at_0, y.at_0), product(x.at_1, y.at_1), product(x.at_minus_1, y.at_minus_1),
            product(x.at_minus_2, y.at_minus_2), product(x.at_infinity, y.at_infinity) });
}

// One evaluation serves both factors, and squares of negative values come out positive.
void square(Limb* r, Limb const* a, std::size_t n)
{
    assert(n >= 3 && "three pieces");
    std::size_t const k = (n + 2) / 3;
    Points const x = evaluate(a, n, k);
    interpolate(r, n, k,
        { squared(x.at_0), squared(x.at_1), squared(x.at_minus_1), squared(x.at_minus_2), squared(x.at_infinity) });
}

} // namespace vela_core::number::natural::toom3
