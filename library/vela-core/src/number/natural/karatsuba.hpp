#pragma once

// Multiplication of limb sequences in any radix below 2^64: the schoolbook method below a threshold, Karatsuba's
// subtractive split above it, and an exact convolution by number-theoretic transforms for the longest operands. A radix
// policy supplies the carry arithmetic:
//
//   static constexpr std::size_t karatsuba_threshold;    operands shorter than this use mul_basecase
//   static constexpr std::size_t unbalanced_karatsuba_threshold;   ... and a shorter operand below this one when the
//                                                         other is longer
//   static constexpr std::size_t square_threshold;       squares shorter than this use sqr_basecase (at least 8)
//   static Limb add_n(Limb* r, Limb const* a, Limb const* b, std::size_t n);   r = a + b, returns the carry (0 or 1)
//   static Limb sub_n(Limb* r, Limb const* a, Limb const* b, std::size_t n);   r = a - b, returns the borrow (0 or 1)
//   static Limb add_1(Limb* r, std::size_t n, Limb carry);                      r += carry (0 or 1), returns the carry
//   static Limb sub_1(Limb* r, std::size_t n, Limb borrow);                     r -= borrow (0 or 1), returns the
//   borrow static void mul_basecase(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn);
//                                                         r[0, an + bn) = a * b, 1 <= bn <= an
//   static void sqr_basecase(Limb* r, Limb const* a, std::size_t n);    r[0, 2 n) = a * a (only for `square`)
//   static constexpr std::size_t transform_threshold;    from this length of the shorter operand on, the product
//                                                         is taken by transform::convolution
//   static constexpr std::size_t unbalanced_ratio;       ... or from this length on when the longer operand is
//   static constexpr std::size_t unbalanced_transform_threshold;   at least unbalanced_ratio times as long
//   static constexpr bool transform_chunks;              whether the transform takes chunks wider than a limb
//                                                         (base 2^64 only)
//   static void carry_coefficients(Limb* r, std::size_t length, Limb const* coefficients);
//                                                         r[0, length) from the length - 1 three-limb coefficients
//   static constexpr bool has_toom3;                      whether toom3::multiply serves balanced operands of at
//   static constexpr std::size_t toom3_threshold;         least this length (base 2^64 only), and
//   static constexpr std::size_t toom3_square_threshold;  toom3::square squares from this length on
//   static constexpr std::size_t toom4_threshold;         toom4::multiply and toom4::square take over from these
//   static constexpr std::size_t toom4_square_threshold;  lengths on, and toom8::multiply and toom6::square
//   static constexpr std::size_t toom8_threshold;         from these
//   static constexpr std::size_t toom6_square_threshold;
//   static constexpr std::size_t toom6_transform_ceiling;  below this length Toom-8 also serves the products whose
//                                                         coefficients fill the transform's points poorly
//   static constexpr std::size_t square_transform_threshold;   squares go to the transform from this length on
//
// The transform thresholds may be constants known only at run time (static const), where they depend on the processor.
//
// Results never alias operands; all lengths are in limbs of the radix.

#include "number/natural/toom.hpp"
#include "number/natural/transform.hpp"

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <memory>
#include <vector>

namespace vela_core::number::natural {

// Room for limbs that are written before they are read, so left as the allocator gives it instead of set to zero.
// Scratch lives on the stack, one inside the other as the products recurse; each level of that nesting keeps its room
// per thread, so that a run of products neither allocates nor faults in its pages again for each one (handing the top
// of the heap back to the system and taking it again cost about a tenth of 20000!, measured). Room past kept_limbs is
// allocated each time.
class Scratch {
public:
    explicit Scratch(std::size_t limbs)
        : m_level(depth()++)
    {
        if (limbs > kept_limbs) {
            m_owned.reset(new Limb[limbs]);
            m_data = m_owned.get();
            return;
        }
        std::vector<Kept>& levels = kept();
        if (levels.size() <= m_level)
            levels.resize(m_level + 1); // moving a level's room leaves its limbs where they are
        Kept& room = levels[m_level];
        if (room.size < limbs) {
            room.limbs.reset(new Limb[limbs]); // no deeper level is in use while this one is taken
            room.size = limbs;
        }
        m_data = room.limbs.get();
    }

    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;
    ~Scratch() { --depth(); }

    [[nodiscard]] Limb* data() const { return m_data; }

private:
    struct Kept {
        std::unique_ptr<Limb[]> limbs;
        std::size_t size = 0;
    };

    static constexpr std::size_t kept_limbs = std::size_t { 1 } << 16;

    static std::size_t& depth()
    {
        thread_local std::size_t level = 0;
        return level;
    }

    static std::vector<Kept>& kept()
    {
        thread_local std::vector<Kept> levels;
        return levels;
    }

    std::size_t m_level;
    std::unique_ptr<Limb[]> m_owned;
    Limb* m_data = nullptr;
};

} // namespace vela_core::number::natural

namespace vela_core::number::natural::karatsuba {

// Scratch for multiply_square of n limbs: per level 4 lo limbs for the two differences and the middle product and
// 2 lo + 1 for the middle sum, where lo = ceil(n / 2) halves from level to level; 6 n + 256 bounds the sum.
inline std::size_t scratch_size(std::size_t n)
{
    return 6 * n + 256;
}

// Writes |x0 - x1| (x0 of lo limbs, x1 of hi <= lo limbs) to d and returns whether x0 < x1.
template<typename Radix>
bool absolute_difference(Limb* d, Limb const* x0, std::size_t lo, Limb const* x1, std::size_t hi)
{
    bool x0_smaller = false;
    std::size_t top = lo;
    while (top > hi && top > 0 && x0[top - 1] == 0)
        --top;
    if (top <= hi) {
        std::size_t i = hi;
        while (i > 0 && x0[i - 1] == x1[i - 1])
            --i;
        x0_smaller = i > 0 && x0[i - 1] < x1[i - 1];
    }
    if (x0_smaller) {
        Radix::sub_n(d, x1, x0, hi);
        std::fill(d + hi, d + lo, Limb { 0 }); // x0 has no limbs above hi here
        return true;
    }
    Limb const borrow = Radix::sub_n(d, x0, x1, hi);
    std::copy(x0 + hi, x0 + lo, d + hi);
    Radix::sub_1(d + hi, lo - hi, borrow);
    return false;
}

// middle[0, 2 lo + 1) = z0 + z2, the low product r[0, 2 lo) and the high one r[2 lo, 2 lo + 2 hi), in one pass.
template<typename Radix> void add_halves(Limb* middle, Limb const* r, std::size_t lo, std::size_t hi)
{
    Limb const carry = Radix::add_n(middle, r, r + 2 * lo, 2 * hi);
    std::copy(r + 2 * hi, r + 2 * lo, middle + 2 * hi);
    middle[2 * lo] = Radix::add_1(middle + 2 * hi, 2 * lo - 2 * hi, carry);
}

// r[0, 2n) = a[0, n) * b[0, n).
template<typename Radix> void multiply_square(Limb* r, Limb const* a, Limb const* b, std::size_t n, Limb* scratch)
{
    // The middle sum of 2 lo + 1 limbs lands inside the 2 n limbs of the product only from lo >= 3 on.
    static_assert(Radix::karatsuba_threshold >= 8, "a split needs halves of at least 3 limbs");
    if (n < Radix::karatsuba_threshold) {
        Radix::mul_basecase(r, a, n, b, n);
        return;
    }
    std::size_t const lo = n - n / 2;
    std::size_t const hi = n / 2;
    Limb* const da = scratch;
    Limb* const db = da + lo;
    Limb* const middle_product = db + lo;
    Limb* const next = middle_product + 2 * lo;

    bool const a_negative = absolute_difference<Radix>(da, a, lo, a + lo, hi);
    bool const b_negative = absolute_difference<Radix>(db, b, lo, b + lo, hi);
    multiply_square<Radix>(r, a, b, lo, next);
    multiply_square<Radix>(r + 2 * lo, a + lo, b + lo, hi, next);
    multiply_square<Radix>(middle_product, da, db, lo, next);

    // a0 b1 + a1 b0 = z0 + z2 - (a0 - a1)(b0 - b1), never negative; it fits in 2 lo + 1 limbs.
    Limb* const middle = next;
    add_halves<Radix>(middle, r, lo, hi);
    if (a_negative == b_negative) {
        Limb const borrow = Radix::sub_n(middle, middle, middle_product, 2 * lo);
        middle[2 * lo] -= borrow;
    } else {
        middle[2 * lo] += Radix::add_n(middle, middle, middle_product, 2 * lo);
    }
    Limb const carry = Radix::add_n(r + lo, r + lo, middle, 2 * lo + 1);
    [[maybe_unused]] Limb const overflow = Radix::add_1(r + 3 * lo + 1, 2 * n - (3 * lo + 1), carry);
    assert(overflow == 0 && "the product fits in 2n limbs");
}

// r[0, 2n) = a[0, n)^2: as multiply_square, with three squares instead of three products. The middle term
// z0 + z2 - (a0 - a1)^2 always subtracts.
template<typename Radix> void square_recursive(Limb* r, Limb const* a, std::size_t n, Limb* scratch)
{
    static_assert(Radix::square_threshold >= 8, "a split needs halves of at least 3 limbs");
    if (n < Radix::square_threshold) {
        Radix::sqr_basecase(r, a, n);
        return;
    }
    std::size_t const lo = n - n / 2;
    std::size_t const hi = n / 2;
    Limb* const difference = scratch;
    Limb* const middle_square = difference + lo;
    Limb* const next = middle_square + 2 * lo;

    absolute_difference<Radix>(difference, a, lo, a + lo, hi);
    square_recursive<Radix>(r, a, lo, next);
    square_recursive<Radix>(r + 2 * lo, a + lo, hi, next);
    square_recursive<Radix>(middle_square, difference, lo, next);

    Limb* const middle = next;
    add_halves<Radix>(middle, r, lo, hi);
    middle[2 * lo] -= Radix::sub_n(middle, middle, middle_square, 2 * lo);
    Limb const carry = Radix::add_n(r + lo, r + lo, middle, 2 * lo + 1);
    [[maybe_unused]] Limb const overflow = Radix::add_1(r + 3 * lo + 1, 2 * n - (3 * lo + 1), carry);
    assert(overflow == 0 && "the square fits in 2n limbs");
}

// The transform length for a * b (ca and cb chunks) when a is cut into pieces that each fit a transform of that
// length with b: the length that needs the least work, one transform for b and two for each piece (forward and back).
// The length that holds the whole product when no cut does better; then one transform of b, one of a and one back. A
// transform of 2^k points counts as k passes over its points, one of 3 2^k points as k + 3: its step of three costs
// about three passes, as measured with bench/natural_bench.cpp.
inline std::size_t piece_transform_length(std::size_t ca, std::size_t cb)
{
    auto const work = [](std::size_t length, std::size_t transforms) {
        std::size_t const stages
            = static_cast<std::size_t>(std::countr_zero(length)) + (std::has_single_bit(length) ? 0 : 3);
        return transforms * length * stages;
    };
    std::size_t const whole = transform::length_for(ca + cb - 1);
    std::size_t best = whole;
    std::size_t best_work = work(whole, 3);
    for (std::size_t length = transform::length_for(2 * cb); length < whole;
         length = transform::length_for(length + 1)) {
        std::size_t const piece = length - cb + 1;
        std::size_t const pieces = (ca + piece - 1) / piece;
        std::size_t const pieces_work = work(length, 1 + 2 * pieces);
        if (pieces_work < best_work) {
            best = length;
            best_work = pieces_work;
        }
    }
    return best;
}

// r[0, an + bn) = a * b by an exact convolution and one carry pass in the radix. In base 2^64 the limbs are cut into
// the widest chunks the transform holds, and a much longer a into pieces that are multiplied by the same transforms
// of b, where that takes less work than one long transform.
template<typename Radix>
void multiply_by_transform(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn)
{
    std::size_t const bits = Radix::transform_chunks ? transform::chunk_bits(bn) : transform::limb_bits;
    std::size_t const a_chunks = transform::chunk_count(an, bits);
    std::size_t const b_chunks = transform::chunk_count(bn, bits);
    // The decimal conversion only multiplies operands of similar lengths: pieces serve base 2^64 alone.
    std::size_t const length = a == b || !Radix::transform_chunks ? 0 : piece_transform_length(a_chunks, b_chunks);
    if (length == 0 || length >= transform::length_for(a_chunks + b_chunks - 1)) {
        if (bits == transform::limb_bits)
            Radix::carry_coefficients(r, an + bn, transform::convolution(a, an, b, bn, bits).data());
        else
            transform::multiply_chunks(r, an + bn, a, an, b, bn, bits);
        return;
    }
    transform::Operand const prepared(b, bn, length, bits);
    // The longest piece of a whose chunks fit beside b's.
    std::size_t const piece = (length - b_chunks + 1) * bits / 64;
    assert(piece >= 1 && "a piece holds at least one limb");
    std::vector<Limb> product(piece + bn);
    std::fill(r, r + an + bn, Limb { 0 });
    for (std::size_t offset = 0; offset < an; offset += piece) {
        std::size_t const count = std::min(piece, an - offset);
        if (bits == transform::limb_bits)
            Radix::carry_coefficients(
                product.data(), count + bn, transform::convolution(a + offset, count, prepared).data());
        else
            transform::multiply_chunks(product.data(), count + bn, a + offset, count, prepared);
        Limb const carry = Radix::add_n(r + offset, r + offset, product.data(), count + bn);
        std::size_t const end = offset + count + bn;
        [[maybe_unused]] Limb const overflow = Radix::add_1(r + end, an + bn - end, carry);
        assert(overflow == 0 && "the product fits in an + bn limbs");
    }
}

// Whether Toom-8 beats the transform for a * b (an >= bn limbs, bn below Radix::toom6_transform_ceiling) because the
// coefficients fill the transform's points poorly: below 9/10 of them (measured with the two called side by side: at
// 3072 limbs the 4573 coefficients fold onto 4096 points with 1024 for the low ones, a fill of 0.89, and Toom-Cook was
// 6 to 10 per cent faster; at 3584 they fill 6144 points to 0.87; at 2816 they fold onto 4096 and 256 and at 4096 fill
// 6144 to 0.99, and there the transform won by 6 and 12 per cent). Squares no longer take this turn: with the
// transform's loops in the vectors its squares beat Toom-6's wherever they go to it, however their points are filled.
template<typename Radix> bool transform_poorly_filled(std::size_t an, std::size_t bn)
{
    std::size_t const bits = transform::chunk_bits(bn);
    std::size_t const a_chunks = transform::chunk_count(an, bits);
    std::size_t const b_chunks = transform::chunk_count(bn, bits);
    std::size_t const points = transform::points_for(a_chunks, b_chunks);
    return 20 * (a_chunks + b_chunks - 1) < 18 * points;
}

// r[0, 2n) = a[0, n)^2 for n >= 1.
template<typename Radix> void square(Limb* r, Limb const* a, std::size_t n)
{
    if (n >= Radix::square_transform_threshold) {
        multiply_by_transform<Radix>(r, a, n, a, n);
        return;
    }
    if (n < Radix::square_threshold) {
        Radix::sqr_basecase(r, a, n);
        return;
    }
    if constexpr (Radix::has_toom3) {
        if (n >= Radix::toom6_square_threshold) {
            toom6::square(r, a, n);
            return;
        }
        if (n >= Radix::toom4_square_threshold) {
            toom4::square(r, a, n);
            return;
        }
        if (n >= Radix::toom3_square_threshold) {
            toom3::square(r, a, n);
            return;
        }
    }
    Scratch const scratch(scratch_size(n));
    square_recursive<Radix>(r, a, n, scratch.data());
}

template<typename Radix> void multiply(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn);

// r[0, an + bn) = a * b for bn <= an, a cut into pieces as long as b: each piece of that length goes to `balanced`,
// a shorter last piece back to `multiply`.
template<typename Radix, typename Balanced>
void multiply_in_pieces(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn, Balanced balanced)
{
    if (an == bn) {
        balanced(r, a, b, bn);
        return;
    }
    Scratch const piece(2 * bn);
    std::fill(r, r + an + bn, Limb { 0 });
    for (std::size_t offset = 0; offset < an; offset += bn) {
        std::size_t const length = std::min(bn, an - offset);
        if (length == bn)
            balanced(piece.data(), a + offset, b, bn);
        else
            multiply<Radix>(piece.data(), b, bn, a + offset, length);
        Limb const carry = Radix::add_n(r + offset, r + offset, piece.data(), length + bn);
        std::size_t const end = offset + length + bn;
        [[maybe_unused]] Limb const overflow = Radix::add_1(r + end, an + bn - end, carry);
        assert(overflow == 0 && "the product fits in an + bn limbs");
    }
}

// r[0, an + bn) = a * b for 1 <= bn <= an. Unbalanced operands are cut into pieces as long as the shorter one.
template<typename Radix> void multiply(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn)
{
    assert(bn >= 1 && bn <= an && "multiply takes the longer operand first");
    bool const unbalanced = an >= Radix::unbalanced_ratio * bn && bn >= Radix::unbalanced_transform_threshold;
    if constexpr (Radix::has_toom3) {
        if (bn >= Radix::transform_threshold && !unbalanced && bn < Radix::toom6_transform_ceiling
            && transform_poorly_filled<Radix>(an, bn)) {
            multiply_in_pieces<Radix>(r, a, an, b, bn,
                [](Limb* product, Limb const* x, Limb const* y, std::size_t n) { toom8::multiply(product, x, y, n); });
            return;
        }
    }
    if (bn >= Radix::transform_threshold || unbalanced) {
        multiply_by_transform<Radix>(r, a, an, b, bn);
        return;
    }
    if (bn < (an == bn ? Radix::karatsuba_threshold : Radix::unbalanced_karatsuba_threshold)) {
        Radix::mul_basecase(r, a, an, b, bn);
        return;
    }
    if constexpr (Radix::has_toom3) {
        if (bn >= Radix::toom8_threshold) {
            multiply_in_pieces<Radix>(r, a, an, b, bn,
                [](Limb* product, Limb const* x, Limb const* y, std::size_t n) { toom8::multiply(product, x, y, n); });
            return;
        }
        if (bn >= Radix::toom4_threshold) {
            multiply_in_pieces<Radix>(r, a, an, b, bn,
                [](Limb* product, Limb const* x, Limb const* y, std::size_t n) { toom4::multiply(product, x, y, n); });
            return;
        }
        if (bn >= Radix::toom3_threshold) {
            multiply_in_pieces<Radix>(r, a, an, b, bn,
                [](Limb* product, Limb const* x, Limb const* y, std::size_t n) { toom3::multiply(product, x, y, n); });
            return;
        }
    }
    Scratch const scratch(scratch_size(bn));
    multiply_in_pieces<Radix>(r, a, an, b, bn, [&scratch](Limb* product, Limb const* x, Limb const* y, std::size_t n) {
        multiply_square<Radix>(product, x, y, n, scratch.data());
    });
}

// The product of two sequences of any lengths, either first, without its top zero limbs; empty for an empty operand.
template<typename Radix> std::vector<Limb> product(std::vector<Limb> const& a, std::vector<Limb> const& b)
{
    if (a.empty() || b.empty())
        return {};
    std::vector<Limb> result(a.size() + b.size());
    if (a.size() >= b.size())
        multiply<Radix>(result.data(), a.data(), a.size(), b.data(), b.size());
    else
        multiply<Radix>(result.data(), b.data(), b.size(), a.data(), a.size());
    while (!result.empty() && result.back() == 0)
        result.pop_back();
    return result;
}

} // namespace vela_core::number::natural::karatsuba
