#pragma once

// Limb-level arithmetic behind `Natural`: base 2^64, least significant limb first.

#include "number/natural/kernels.hpp"

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vela_core::number::natural {

// Carry arithmetic of base 2^64, the radix policy of karatsuba::multiply.
struct BinaryRadix {
    // The thresholds below were measured with bench/natural_bench.cpp on x86-64 with the assembly loops of
    // kernels.hpp, against each other and against the anchor's products at the same lengths.
    // Below this operand length (in limbs) the schoolbook method is faster. With the rows of mul_basecase cut to a
    // multiple of four limbs, Karatsuba's halves of 12 to 16 limbs beat the schoolbook method by 5 to 9 per cent at
    // 28 to 31 limbs, and the halves it leaves at 48 to 60 and 96 to 120 limbs by 2 to 5 per cent (each length timed
    // batch by batch against the other and the anchor in one process); from 24 to 27 and at 36 to 44 limbs the two
    // run level.
    static constexpr std::size_t karatsuba_threshold = 24;
    // Against a longer operand the schoolbook rows run over the longer one, so the rows' own costs weigh less there:
    // cut into pieces of 24 to 31 limbs for Karatsuba, products such as 60 by 25, 100 by 28 and 300 by 26 limbs took
    // 3 to 12 per cent longer than the schoolbook product.
    static constexpr std::size_t unbalanced_karatsuba_threshold = 32;
    // The schoolbook square forms about half the products of the schoolbook product, so it stays ahead of
    // Karatsuba's squares for longer.
    static constexpr std::size_t square_threshold = 48;
    // From here on the transform beats Toom-3 and Toom-4: with its loops in the 512-bit vectors (the chunks' cutting,
    // the join and every stage among them) by a third at 248 to 264 limbs and by a quarter to 45 per cent from 288 to
    // 352, whose points it fills well, and by 10 to 30 per cent from 360 to 408, where its coefficients fold onto a
    // shorter length; at 272 and 280 limbs, folded onto 408 and 432 points, the two run level; from 192 to 240 limbs,
    // whose coefficients fold poorly onto 304 to 448 points, Toom-3 is 10 to 50 per cent faster (timed side by side,
    // each length in one process). A product whose coefficients pass a transform length by a little folds them onto
    // the shorter length. Without the vectors (processors without AVX-512) the transform beat Toom-8 only from 5120
    // limbs on, by 4 to 14 per cent at 5120 and 5632, and lost to it by 10 to 23 per cent from 3840 to 4352.
    static inline std::size_t const transform_threshold = kernels::has_avx512 ? 248 : 5120;
    static constexpr bool transform_chunks = true;
    // An operand at least twice as long as the other is multiplied by transforms from a shorter length on: pieces of
    // it then share the transforms of the other, while Toom-Cook takes each piece from scratch. With the vectors that
    // wins from 192 limbs of the shorter one (by 10 to 20 per cent at 192 and 256 limbs against one twice as long, by
    // a third to more than half against one five times as long; 4 per cent behind at 320 by 643), without them from
    // 1024 (below, pieces by Toom-4 and Toom-3 won, which is what the factorials' products by the odd part of a swing
    // mostly are).
    static constexpr std::size_t unbalanced_ratio = 2;
    static inline std::size_t const unbalanced_transform_threshold = kernels::has_avx512 ? 192 : 1024;
    // Toom-3 from here: five products of a third of the length against Karatsuba's three of half of it. With the
    // schoolbook square's loops as they are now, its squares run level with Karatsuba's at 160 limbs and are 2 per
    // cent faster at 168 (timed batch by batch in one process; 192 loses 3 to 4 per cent at 176 and 184), which takes
    // 2 per cent off 672 and 4096 limbs, whose pieces reach 168 and 171. With Karatsuba from 24 limbs and the
    // schoolbook rows in one loop beneath both, its products are 2 to 5 per cent faster than Karatsuba's from 116 to
    // 172 limbs (level at 160), level at 100 to 112 and 4 to 6 per cent slower from 72 to 96 (timed batch by batch in
    // one process).
    static constexpr bool has_toom3 = true;
    static constexpr std::size_t toom3_threshold = 116;
    static constexpr std::size_t toom3_square_threshold = 160;
    // Toom-4 from here on: seven products of a quarter of the length against Toom-3's five of a third. Its products
    // are 1 to 8 per cent faster from 304 to 368 limbs (the pieces of the factorials' products by the swing among
    // them) and run level from 384 to 416; its squares, with Toom-3's from 160 limbs beneath them, are 1 to 3 per
    // cent faster than Toom-3's from 416 to 440 limbs.
    static constexpr std::size_t toom4_threshold = 304;
    static constexpr std::size_t toom4_square_threshold = 416;
    // Toom-8 products from here on: fifteen products of an eighth of the length against Toom-4's seven of a quarter
    // and Toom-6's eleven of a sixth. Timed one build after the other against Toom-6 from here on, it runs level with
    // it at 1152, 1280 and 2048 limbs and is 2 to 5 per cent faster at 1024, 1536, 1792 and 2560, and it takes about 5
    // per cent off 20000!; from 768 to 960 limbs Toom-4 beats it by 2 to 6 per cent.
    // The transform now takes products from below this length: Toom-8's products serve only where they are called
    // directly.
    static constexpr std::size_t toom8_threshold = 1024;
    // Toom-6 squares from here on: eleven squares of a sixth of the length against Toom-4's seven of a quarter. Timed
    // one build after the other, they lose to Toom-4's by 2 to 3 per cent at 960 limbs, run level at 1024 and are 4 to
    // 7 per cent faster from 1088 to 1216; Toom-8's squares lose to them by 5 to 10 per cent from 1536 to 3072 limbs.
    // The transform now takes squares from below this length: Toom-6's squares serve only where they are called
    // directly.
    static constexpr std::size_t toom6_square_threshold = 1088;
    // Past the transform thresholds Toom-Cook still serves the lengths whose coefficients fill the transform's points
    // poorly, up to here; with the thresholds where they are now that leaves no lengths to it (the transform beats
    // Toom-8 by 45 per cent at 3072 limbs, whose points it fills to 0.89, and by more at 3584, filled to 0.87).
    static inline std::size_t const toom6_transform_ceiling = transform_threshold;
    // A square takes two transforms instead of three, and with its operand loaded with a square root of the
    // unscaling factor one pointwise product. With the transform's loops in the 512-bit vectors its squares beat
    // Toom-4's by 20 to 30 per cent from 448 to 608 limbs and by more above, whether its points are well filled or
    // not; at 384 and 416 limbs Toom-4's are 6 to 15 per cent faster, timed side by side. Without the vectors
    // Toom-6's squares were 3 to 12 per cent faster than the transform's up to 4608 limbs and ran level with them at
    // 5120 and 6144.
    static inline std::size_t const square_transform_threshold = kernels::has_avx512 ? 448 : 5120;

    // The limbs below a multiple of four go through these loops; the blocks of four above them through the assembly
    // of kernels.hpp where there is one.
    static std::size_t portable_limbs(std::size_t n) { return kernels::available ? n % 4 : n; }

    static Limb add_n(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        std::size_t const head = portable_limbs(n);
        Limb carry = 0;
        for (std::size_t i = 0; i < head; ++i) {
            Wide const sum = Wide { a[i] } + b[i] + carry;
            r[i] = static_cast<Limb>(sum);
            carry = static_cast<Limb>(sum >> 64);
        }
        if (head == n)
            return carry;
        return kernels::add_blocks(r + head, a + head, b + head, (n - head) / 4, carry);
    }

    static Limb sub_n(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        std::size_t const head = portable_limbs(n);
        Limb borrow = 0;
        for (std::size_t i = 0; i < head; ++i) {
            Wide const difference = Wide { a[i] } - b[i] - borrow;
            r[i] = static_cast<Limb>(difference);
            borrow = static_cast<Limb>(difference >> 64) & 1;
        }
        if (head == n)
            return borrow;
        return kernels::sub_blocks(r + head, a + head, b + head, (n - head) / 4, borrow);
    }

    static Limb add_1(Limb* r, std::size_t n, Limb carry)
    {
        for (std::size_t i = 0; i < n && carry != 0; ++i) {
            r[i] += 1;
            carry = r[i] == 0 ? 1 : 0;
        }
        return carry;
    }

    static Limb sub_1(Limb* r, std::size_t n, Limb borrow)
    {
        for (std::size_t i = 0; i < n && borrow != 0; ++i) {
            borrow = r[i] == 0 ? 1 : 0;
            r[i] -= 1;
        }
        return borrow;
    }

    // One step of mul_1 and addmul_1: the product's low limb plus `carry`, written to r; the new carry is its high
    // limb plus the carries out. Spelled out limb by limb, which compiles to one add-with-carry chain.
    static Limb mul_step(Limb& r, Limb a, Limb factor, Limb carry)
    {
        Wide const product = Wide { a } * factor;
        Limb low = static_cast<Limb>(product);
        Limb high = static_cast<Limb>(product >> 64);
        low += carry;
        high += low < carry ? 1 : 0;
        r = low;
        return high;
    }

    static Limb addmul_step(Limb& r, Limb a, Limb factor, Limb carry)
    {
        Wide const product = Wide { a } * factor;
        Limb low = static_cast<Limb>(product);
        Limb high = static_cast<Limb>(product >> 64);
        // The limb already in r first: only the last addition waits for the carry.
        Limb const previous = r;
        low += previous;
        high += low < previous ? 1 : 0;
        low += carry;
        high += low < carry ? 1 : 0;
        r = low;
        return high;
    }

    // Runs `Step` over the limbs from the bottom, carrying from one to the next, four limbs a round; returns the last
    // carry.
    template<Limb (*Step)(Limb&, Limb, Limb, Limb)>
    static Limb carry_through(Limb* r, Limb const* a, std::size_t n, Limb factor)
    {
        Limb carry = 0;
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            carry = Step(r[i], a[i], factor, carry);
            carry = Step(r[i + 1], a[i + 1], factor, carry);
            carry = Step(r[i + 2], a[i + 2], factor, carry);
            carry = Step(r[i + 3], a[i + 3], factor, carry);
        }
        for (; i < n; ++i)
            carry = Step(r[i], a[i], factor, carry);
        return carry;
    }

    // r[0, n) = a[0, n) * factor; returns the carry limb. r may be a.
    static Limb mul_1(Limb* r, Limb const* a, std::size_t n, Limb factor)
    {
        if (!kernels::has_mulx_adx || n == 0)
            return carry_through<mul_step>(r, a, n, factor);
        return kernels::mul_1(r, a, n, factor, 0);
    }

    // r[0, n) += a[0, n) * factor; returns the carry limb. (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1 cannot overflow.
    // r must not overlap a.
    static Limb addmul_1(Limb* r, Limb const* a, std::size_t n, Limb factor)
    {
        if (!kernels::has_mulx_adx || n == 0)
            return carry_through<addmul_step>(r, a, n, factor);
        return kernels::addmul_1(r, a, n, factor, 0);
    }

    // Row by row: a times each limb of b is added in at that limb's place. r must not overlap a or b. The assembly
    // rows take the limbs below a multiple of four one at a time, at a few times the cost of a limb in a block; so the
    // rows run over a down to a multiple of four limbs, and a's last limbs follow as rows of their own over b, which
    // leaves the single limbs to at most three rows instead of every row (2 to 4 per cent off Karatsuba's products of
    // 28 to 152 limbs, whose halves come to such lengths). The rows after the first go through one assembly loop
    // (kernels::addmul_rows) once they are 8 limbs long.
    static void mul_basecase(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn)
    {
        std::size_t const rows = kernels::has_mulx_adx && an >= 4 ? an - an % 4 : an;
        r[rows] = mul_1(r, a, rows, b[0]);
        if (kernels::has_mulx_adx && rows >= 8 && bn >= 2) {
            kernels::addmul_rows(r + 1, a, rows, b + 1, bn - 1);
        } else {
            for (std::size_t j = 1; j < bn; ++j)
                r[rows + j] = addmul_1(r + j, a, rows, b[j]);
        }
        for (std::size_t i = rows; i < an; ++i)
            r[i + bn] = addmul_1(r + i, b, bn, a[i]);
    }

    // Each product of two different limbs is formed once, the sum of them doubled by a shift, and the squares of
    // the limbs added on the diagonal: about half the products of mul_basecase. The assembly is asked for once rather
    // than on every row, where each loop's memory clobber would make the compiler load the flag again (2 to 4 per cent
    // of a square's time from 16 to 2048 limbs).
    static void sqr_basecase(Limb* r, Limb const* a, std::size_t n)
    {
        r[0] = 0;
        r[2 * n - 1] = 0;
        bool const assembly = kernels::has_mulx_adx;
        if (n > 1 && assembly) {
            r[n] = kernels::mul_1(r + 1, a + 1, n - 1, a[0], 0);
            for (std::size_t i = 1; i + 1 < n; ++i)
                r[n + i] = kernels::addmul_1(r + 2 * i + 1, a + i + 1, n - i - 1, a[i], 0);
        } else if (n > 1) {
            r[n] = mul_1(r + 1, a + 1, n - 1, a[0]);
            for (std::size_t i = 1; i + 1 < n; ++i)
                r[n + i] = addmul_1(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
        }
        if (assembly) {
            [[maybe_unused]] Limb const carry = kernels::double_add_diagonal(r, a, n);
            assert(carry == 0 && "the square fits in 2n limbs");
            return;
        }
        // r = 2 r + the squares of the limbs at their places, two limbs at a time.
        Limb shifted_out = 0;
        Limb carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Limb const low = r[2 * i];
            Limb const high = r[2 * i + 1];
            Limb const doubled_low = (low << 1) | shifted_out;
            Limb const doubled_high = (high << 1) | (low >> 63);
            shifted_out = high >> 63;
            Wide const square = Wide { a[i] } * a[i];
            Wide const low_sum = Wide { doubled_low } + static_cast<Limb>(square) + carry;
            Wide const high_sum
                = Wide { doubled_high } + static_cast<Limb>(square >> 64) + static_cast<Limb>(low_sum >> 64);
            r[2 * i] = static_cast<Limb>(low_sum);
            r[2 * i + 1] = static_cast<Limb>(high_sum);
            carry = static_cast<Limb>(high_sum >> 64);
        }
        assert(shifted_out == 0 && carry == 0 && "the square fits in 2n limbs");
    }

    // The running carry is below 2^98, so it takes two limbs, and each step adds it to a coefficient of three.
    static void carry_coefficients(Limb* r, std::size_t length, Limb const* coefficients)
    {
        Limb carry_low = 0;
        Limb carry_high = 0;
        for (std::size_t k = 0; k + 1 < length; ++k) {
            Limb const* const coefficient = coefficients + 3 * k;
            Wide const low = Wide { coefficient[0] } + carry_low;
            Wide const middle = Wide { coefficient[1] } + carry_high + static_cast<Limb>(low >> 64);
            r[k] = static_cast<Limb>(low);
            carry_low = static_cast<Limb>(middle);
            carry_high = coefficient[2] + static_cast<Limb>(middle >> 64);
        }
        assert(carry_high == 0 && "the product fits in its limbs");
        r[length - 1] = carry_low;
    }
};

// The 256-bit product of two 128-bit values, least significant limb first.
std::array<Limb, 4> mul_u128_u128(Wide left, Wide right);

// limbs *= factor, one more limb when the final carry is not zero.
void mul_limbs_u64(std::vector<Limb>& limbs, Limb factor);

// limbs *= factor, with one or two more limbs for a carry that is not zero.
void mul_limbs_u128(std::vector<Limb>& limbs, Wide factor);

// The product of two limb sequences: Karatsuba when both are long enough, else the schoolbook method.
std::vector<Limb> mul_limbs(std::span<Limb const> x, std::span<Limb const> y);

// The schoolbook product; the top limb is dropped once when it is zero.
std::vector<Limb> mul_schoolbook(std::span<Limb const> outer, std::span<Limb const> inner);

// limbs += value, the carry running up through every limb; a limb 1 is appended when it leaves the top.
void add_limbs_u128(std::vector<Limb>& limbs, Wide value);

// accumulator += addend, where the accumulator is at least as long as the addend.
void add_limbs(std::vector<Limb>& accumulator, std::span<Limb const> addend);

// minuend -= subtrahend in place; false (minuend unspecified) when the subtrahend is larger.
[[nodiscard]] bool sub_limbs(std::vector<Limb>& minuend, std::span<Limb const> subtrahend);

// The decimal digits of the limbs' value, without leading zeros; "0" for zero.
std::string decimal_digits(std::span<Limb const> limbs);

// Drops the zero limbs at the top.
void trim_limbs(std::vector<Limb>& limbs);

} // namespace vela_core::number::natural
