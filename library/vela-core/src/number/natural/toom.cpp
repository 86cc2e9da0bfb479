#include "number/natural/toom.hpp"

#include "number/natural/karatsuba.hpp"
#include "number/natural/kernels.hpp"
#include "number/natural/limbs.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela_core::number::natural {

namespace {

    // The pieces of an operand of n limbs: `pieces` - 1 of k limbs and a top one of h limbs, 1 <= h <= k.
    struct Split {
        std::size_t k;
        std::size_t h;
    };

    Split split(std::size_t n, std::size_t pieces)
    {
        std::size_t const k = (n + pieces - 1) / pieces;
        return { k, n - (pieces - 1) * k };
    }

    // The values of the product at the points other than 0 and infinity reach 2 k + 2 limbs; between evaluation and
    // interpolation they and the interpolated coefficients are held in two's complement at that width, which leaves
    // room for the sign: their magnitudes stay below 2^16 times the square of 2^(64 k).
    std::size_t width(Split s)
    {
        return 2 * s.k + 2;
    }

    // Writes |x - y| (both n limbs) to d and returns whether x < y.
    bool difference(Limb* d, Limb const* x, Limb const* y, std::size_t n)
    {
        std::size_t i = n;
        while (i > 0 && x[i - 1] == y[i - 1])
            --i;
        bool const x_smaller = i > 0 && x[i - 1] < y[i - 1];
        if (x_smaller)
            BinaryRadix::sub_n(d, y, x, n);
        else
            BinaryRadix::sub_n(d, x, y, n);
        return x_smaller;
    }

    // r[0, n + 1) = a[0, n) << bits, 0 < bits < 64.
    void shift_left(Limb* r, Limb const* a, std::size_t n, unsigned bits)
    {
        r[n] = a[n - 1] >> (64 - bits);
        for (std::size_t i = n - 1; i > 0; --i)
            r[i] = (a[i] << bits) | (a[i - 1] >> (64 - bits));
        r[0] = a[0] << bits;
    }

    // x[0, w) = -x[0, w) modulo 2^(64 w), as the complement plus one: the one carries through the zero limbs at the
    // bottom, which stay zero, and stops at the first other limb, which is negated; the limbs above it are only
    // complemented, without a borrow from limb to limb.
    void negate(Limb* x, std::size_t w)
    {
        std::size_t i = 0;
        while (i < w && x[i] == 0)
            ++i;
        if (i == w)
            return;
        x[i] = Limb { 0 } - x[i];
        for (++i; i < w; ++i)
            x[i] = ~x[i];
    }

    // x[0, w) += y[0, n) (n <= w) or -= it, modulo 2^(64 w).
    void add_extended(Limb* x, std::size_t w, Limb const* y, std::size_t n)
    {
        Limb const carry = BinaryRadix::add_n(x, x, y, n);
        BinaryRadix::add_1(x + n, w - n, carry);
    }

    void subtract_extended(Limb* x, std::size_t w, Limb const* y, std::size_t n)
    {
        Limb const borrow = BinaryRadix::sub_n(x, x, y, n);
        BinaryRadix::sub_1(x + n, w - n, borrow);
    }

    // x[0, w) / 2 of an even value in two's complement: the sign bit is kept.
    void halve(Limb* x, std::size_t w)
    {
        assert((x[0] & 1) == 0 && "an even value");
        for (std::size_t i = 0; i + 1 < w; ++i)
            x[i] = (x[i] >> 1) | (x[i + 1] << 63);
        x[w - 1] = static_cast<Limb>(static_cast<std::int64_t>(x[w - 1]) >> 1);
    }

    // x[0, w) / d of a multiple of the odd d, exactly, in two's complement: from the bottom, each quotient limb is the
    // limb times the inverse of d modulo 2^64, and the high part of the quotient limb times d is borrowed from the limb
    // above. A negative value leaves a borrow past the top, which the width absorbs.
    void divide_exactly(Limb* x, std::size_t w, Limb d)
    {
        assert((d & 1) == 1 && "an odd divisor");
        // The divisors of 2^64 - 1 (3 and 5 among them) and the factors of 3 of the others (twice for 9) are taken by
        // the loop whose limbs do not wait for each other's products; what is left of d (7 of 21) by the limbs' inverse
        // below. Interpolations divide by small numbers many times over short values, so the test costs no division
        // for 3 and 5.
        if (kernels::has_mulx_adx) {
            auto const divides_limb_mask
                = [](Limb divisor) { return divisor == 3 || divisor == 5 || ~Limb { 0 } % divisor == 0; };
            if (!divides_limb_mask(d)) {
                for (; d % 3 == 0; d /= 3)
                    kernels::divide_exactly_by_factor(x, w, ~Limb { 0 } / 3);
            }
            if (d == 1)
                return;
            if (divides_limb_mask(d)) {
                kernels::divide_exactly_by_factor(x, w, ~Limb { 0 } / d);
                return;
            }
        }
        Limb inverse = d; // correct to 3 bits; each Newton step doubles that
        for (int step = 0; step < 5; ++step)
            inverse *= 2 - d * inverse;
        Limb borrow = 0;
        for (std::size_t i = 0; i < w; ++i) {
            Limb const limb = x[i];
            Limb const lowered = limb - borrow;
            Limb const under = limb < borrow ? 1 : 0;
            Limb const quotient = lowered * inverse;
            borrow = static_cast<Limb>((Wide { quotient } * d) >> 64) + under;
            x[i] = quotient;
        }
    }

    // An operand's values at 1, -1 and -2, each k + 1 limbs, with the signs of the last two.
    struct ThreeValues {
        Limb* at_1;
        Limb* at_minus_1;
        Limb* at_minus_2;
        bool minus_1_negative = false;
        bool minus_2_negative = false;
    };

    // Fills the values of a (n limbs, pieces a0 + a1 X + a2 X^2 with X = 2^(64 k)); t and u are k + 1 limbs of room.
    void evaluate_three(ThreeValues& v, Limb const* a, Split s, Limb* t, Limb* u)
    {
        std::size_t const k = s.k;
        std::size_t const h = s.h;
        Limb const* const a0 = a;
        Limb const* const a1 = a + k;
        Limb const* const a2 = a + 2 * k;

        // t = a0 + a2, u = a1, both k + 1 limbs.
        Limb const carry = BinaryRadix::add_n(t, a0, a2, h);
        std::copy(a0 + h, a0 + k, t + h);
        t[k] = BinaryRadix::add_1(t + h, k - h, carry);
        std::copy(a1, a1 + k, u);
        u[k] = 0;
        BinaryRadix::add_n(v.at_1, t, u, k + 1);
        v.minus_1_negative = difference(v.at_minus_1, t, u, k + 1);

        // a0 - 2 a1 + 4 a2 = (a0 + 4 a2) - 2 a1.
        shift_left(v.at_minus_2, a2, h, 2);
        std::fill(v.at_minus_2 + h + 1, v.at_minus_2 + k + 1, Limb { 0 });
        t[k] = v.at_minus_2[k] + BinaryRadix::add_n(t, a0, v.at_minus_2, k);
        shift_left(u, a1, k, 1);
        v.minus_2_negative = difference(v.at_minus_2, t, u, k + 1);
    }

    // One allocation cut into the buffers of a product, in order.
    class Room {
    public:
        explicit Room(std::size_t limbs)
            : m_limbs(limbs)
            , m_size(limbs)
        {
        }

        Limb* take(std::size_t limbs)
        {
            assert(m_taken + limbs <= m_size && "the room was sized for every buffer");
            Limb* const taken = m_limbs.data() + m_taken;
            m_taken += limbs;
            return taken;
        }

    private:
        Scratch m_limbs;
        std::size_t m_size;
        std::size_t m_taken = 0;
    };

    // r[0, 2 n) = x[0, n) * y[0, n) with scratch of karatsuba::scratch_size(n) limbs; squares when x == y.
    void product(Limb* r, Limb const* x, Limb const* y, std::size_t n, Limb* scratch)
    {
        if (x == y) {
            if (n < BinaryRadix::toom3_square_threshold)
                karatsuba::square_recursive<BinaryRadix>(r, x, n, scratch);
            else
                karatsuba::square<BinaryRadix>(r, x, n);
        } else if (n < BinaryRadix::toom3_threshold) {
            karatsuba::multiply_square<BinaryRadix>(r, x, y, n, scratch);
        } else {
            karatsuba::multiply<BinaryRadix>(r, x, n, y, n);
        }
    }

    // r[0, w) = x[0, n) * y[0, n) in two's complement, negative when exactly one of the signs is; w = 2 n.
    void signed_product(
        Limb* r, Limb const* x, bool x_negative, Limb const* y, bool y_negative, std::size_t n, Limb* scratch)
    {
        product(r, x, y, n, scratch);
        if (x_negative != y_negative)
            negate(r, 2 * n);
    }

    // r[0, 2 k) = a0 b0 and r[last, last + 2 h) = the product of the top pieces, zeros between: the coefficients at
    // 0 and infinity in place, where the others are added.
    void outer_products(Limb* r, Limb const* a, Limb const* b, Split s, std::size_t last, Limb* scratch)
    {
        product(r, a, b, s.k, scratch);
        std::fill(r + 2 * s.k, r + last, Limb { 0 });
        product(r + last, a + last / 2, b + last / 2, s.h, scratch);
    }

    // r[offset, 2 n) += x[0, w), a value that fits there.
    void add_at(Limb* r, std::size_t length, std::size_t offset, Limb const* x, std::size_t w)
    {
        std::size_t const count = std::min(w, length - offset);
        assert(
            std::all_of(x + count, x + w, [](Limb limb) { return limb == 0; }) && "the coefficient fits the product");
        Limb const carry = BinaryRadix::add_n(r + offset, r + offset, x, count);
        [[maybe_unused]] Limb const overflow = BinaryRadix::add_1(r + offset + count, length - offset - count, carry);
        assert(overflow == 0 && "the product fits in its limbs");
    }

    // a * b (or a^2 when a == b) for n limbs each: the values at 0 and infinity go straight into r, those at 1, -1 and
    // -2 into scratch, and Bodrato's sequence for these points turns them into the coefficients, which are added into
    // r at their places. One allocation holds every intermediate and the room of the products beneath.
    void multiply_in_three(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        Split const s = split(n, 3);
        assert(s.h >= 1 && "three pieces, the top one not empty");
        std::size_t const k = s.k;
        std::size_t const h = s.h;
        std::size_t const w = width(s);
        bool const squaring = a == b;
        std::size_t const evaluations = squaring ? 5 : 8;
        Room room(evaluations * (k + 1) + 3 * w + karatsuba::scratch_size(k + 1));
        auto const take = [&room](std::size_t limbs) { return room.take(limbs); };
        Limb* const t = take(k + 1);
        Limb* const u = take(k + 1);
        ThreeValues x { take(k + 1), take(k + 1), take(k + 1) };
        evaluate_three(x, a, s, t, u);
        ThreeValues y = x;
        if (!squaring) {
            y = { take(k + 1), take(k + 1), take(k + 1) };
            evaluate_three(y, b, s, t, u);
        }
        Limb* const at_1 = take(w);
        Limb* const at_minus_1 = take(w);
        Limb* const at_minus_2 = take(w);
        Limb* const scratch = take(karatsuba::scratch_size(k + 1));

        outer_products(r, a, b, s, 4 * k, scratch);
        product(at_1, x.at_1, y.at_1, k + 1, scratch);
        signed_product(at_minus_1, x.at_minus_1, x.minus_1_negative, y.at_minus_1, y.minus_1_negative, k + 1, scratch);
        signed_product(at_minus_2, x.at_minus_2, x.minus_2_negative, y.at_minus_2, y.minus_2_negative, k + 1, scratch);

        Limb const* const at_0 = r;
        Limb const* const at_infinity = r + 4 * k;
        // r3 = (v(-2) - v(1)) / 3, r1 = (v(1) - v(-1)) / 2, r2 = v(-1) - v(0), r3 = (r2 - r3) / 2 + 2 v(infinity),
        // r2 = r2 + r1 - v(infinity), r1 = r1 - r3; r1, r2 and r3 take the places of v(1), v(-1) and v(-2).
        Limb* const r1 = at_1;
        Limb* const r2 = at_minus_1;
        Limb* const r3 = at_minus_2;
        BinaryRadix::sub_n(r3, at_minus_2, at_1, w);
        divide_exactly(r3, w, 3);
        BinaryRadix::sub_n(r1, at_1, at_minus_1, w);
        halve(r1, w);
        subtract_extended(r2, w, at_0, 2 * k);
        BinaryRadix::sub_n(r3, r2, r3, w);
        halve(r3, w);
        add_extended(r3, w, at_infinity, 2 * h);
        add_extended(r3, w, at_infinity, 2 * h);
        BinaryRadix::add_n(r2, r2, r1, w);
        subtract_extended(r2, w, at_infinity, 2 * h);
        BinaryRadix::sub_n(r1, r1, r3, w);

        add_at(r, 2 * n, k, r1, w);
        add_at(r, 2 * n, 2 * k, r2, w);
        add_at(r, 2 * n, 3 * k, r3, w);
    }

    // acc[0, m) = acc * factor + y[0, yn), 1 <= yn <= m, modulo 2^(64 m): in one pass where the processor has mulx
    // and adx, the limbs above y taking the carry on.
    void multiply_add(Limb* acc, std::size_t m, Limb factor, Limb const* y, std::size_t yn)
    {
        if (factor != 1 && kernels::has_mulx_adx) {
            Limb const carry = kernels::mul_add_1(acc, acc, y, yn, factor);
            if (m > yn)
                kernels::mul_1(acc + yn, acc + yn, m - yn, factor, carry);
            return;
        }
        if (factor != 1)
            BinaryRadix::mul_1(acc, acc, m, factor);
        add_extended(acc, m, y, yn);
    }

    // x[0, n) = (x << bits) + y[0, yn), 0 < bits < 64, yn <= n; the result fits in n limbs.
    void shift_add(Limb* x, std::size_t n, unsigned bits, Limb const* y, std::size_t yn)
    {
        if (kernels::has_mulx_adx) {
            multiply_add(x, n, Limb { 1 } << bits, y, yn);
            return;
        }
        for (std::size_t i = n - 1; i > 0; --i)
            x[i] = (x[i] << bits) | (x[i - 1] >> (64 - bits));
        x[0] <<= bits;
        add_extended(x, n, y, yn);
    }

    // x[0, w) -= y[0, n) * factor, modulo 2^(64 w), in one pass where the processor has mulx and adx, else through
    // `room` of w limbs; n < w.
    void subtract_multiple(Limb* x, std::size_t w, Limb const* y, std::size_t n, Limb factor, Limb* room)
    {
        if (kernels::has_mulx_adx) {
            Limb const high = kernels::submul_1(x, y, n, factor);
            Limb const top = x[n];
            x[n] = top - high;
            BinaryRadix::sub_1(x + n + 1, w - n - 1, top < high ? 1 : 0);
            return;
        }
        room[n] = BinaryRadix::mul_1(room, y, n, factor);
        subtract_extended(x, w, room, n + 1);
    }

    // An operand's values at 1, -1, 2, -2 and 1/2 (the last times 8), each k + 1 limbs, with the signs of -1 and -2.
    struct FiveValues {
        Limb* at_1;
        Limb* at_minus_1;
        Limb* at_2;
        Limb* at_minus_2;
        Limb* at_half;
        bool minus_1_negative = false;
        bool minus_2_negative = false;
    };

    // Fills the values of a (n limbs, pieces a0 + a1 X + a2 X^2 + a3 X^3 with X = 2^(64 k)); t and u are k + 1 limbs
    // of room.
    void evaluate_five(FiveValues& v, Limb const* a, Split s, Limb* t, Limb* u)
    {
        std::size_t const k = s.k;
        std::size_t const h = s.h;
        Limb const* const a0 = a;
        Limb const* const a1 = a + k;
        Limb const* const a2 = a + 2 * k;
        Limb const* const a3 = a + 3 * k;

        // t = a0 + a2, u = a1 + a3.
        t[k] = BinaryRadix::add_n(t, a0, a2, k);
        std::copy(a1, a1 + k, u);
        u[k] = 0;
        add_extended(u, k + 1, a3, h);
        BinaryRadix::add_n(v.at_1, t, u, k + 1);
        v.minus_1_negative = difference(v.at_minus_1, t, u, k + 1);

        // t = a0 + 4 a2, u = 2 a1 + 8 a3.
        shift_left(t, a2, k, 2);
        add_extended(t, k + 1, a0, k);
        shift_left(u, a1, k, 1);
        std::fill(v.at_2, v.at_2 + k + 1, Limb { 0 });
        shift_left(v.at_2, a3, h, 3);
        add_extended(u, k + 1, v.at_2, h + 1);
        BinaryRadix::add_n(v.at_2, t, u, k + 1);
        v.minus_2_negative = difference(v.at_minus_2, t, u, k + 1);

        // 8 a0 + 4 a1 + 2 a2 + a3 = ((2 a0 + a1) 2 + a2) 2 + a3.
        std::copy(a0, a0 + k, v.at_half);
        v.at_half[k] = 0;
        shift_add(v.at_half, k + 1, 1, a1, k);
        shift_add(v.at_half, k + 1, 1, a2, k);
        shift_add(v.at_half, k + 1, 1, a3, h);
    }

    // a * b (or a^2 when a == b) for n limbs each by Toom-Cook in four pieces: seven products of a quarter of the
    // length at 0, 1, -1, 2, -2, 1/2 and infinity. The values at 0 and infinity go straight into r; the others are
    // turned into the five middle coefficients in two's complement, from the sums and differences of the pairs of
    // opposite points and exact divisions by 2, 3 and 5, and added into r at their places.
    void multiply_in_four(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        Split const s = split(n, 4);
        assert(s.h >= 1 && "four pieces, the top one not empty");
        std::size_t const k = s.k;
        std::size_t const h = s.h;
        std::size_t const w = width(s);
        bool const squaring = a == b;
        std::size_t const evaluations = squaring ? 7 : 12;
        Room room(evaluations * (k + 1) + 6 * w + karatsuba::scratch_size(k + 1));
        auto const take = [&room](std::size_t limbs) { return room.take(limbs); };
        Limb* const t = take(k + 1);
        Limb* const u = take(k + 1);
        FiveValues x { take(k + 1), take(k + 1), take(k + 1), take(k + 1), take(k + 1) };
        evaluate_five(x, a, s, t, u);
        FiveValues y = x;
        if (!squaring) {
            y = { take(k + 1), take(k + 1), take(k + 1), take(k + 1), take(k + 1) };
            evaluate_five(y, b, s, t, u);
        }
        Limb* const v1 = take(w);
        Limb* const vm1 = take(w);
        Limb* const v2 = take(w);
        Limb* const vm2 = take(w);
        Limb* const vh = take(w);
        Limb* const spare = take(w);
        Limb* const scratch = take(karatsuba::scratch_size(k + 1));

        outer_products(r, a, b, s, 6 * k, scratch);
        product(v1, x.at_1, y.at_1, k + 1, scratch);
        signed_product(vm1, x.at_minus_1, x.minus_1_negative, y.at_minus_1, y.minus_1_negative, k + 1, scratch);
        product(v2, x.at_2, y.at_2, k + 1, scratch);
        signed_product(vm2, x.at_minus_2, x.minus_2_negative, y.at_minus_2, y.minus_2_negative, k + 1, scratch);
        product(vh, x.at_half, y.at_half, k + 1, scratch);

        Limb const* const r0 = r;
        Limb const* const r6 = r + 6 * k;
        // d1 = r1 + r3 + r5 in v1, s1 = r0 + r2 + r4 + r6 in vm1.
        BinaryRadix::sub_n(v1, v1, vm1, w);
        halve(v1, w);
        BinaryRadix::add_n(vm1, vm1, v1, w);
        // d2 = r1 + 4 r3 + 16 r5 in v2, s2 = r0 + 4 r2 + 16 r4 + 64 r6 in vm2.
        BinaryRadix::sub_n(v2, v2, vm2, w);
        halve(v2, w);
        BinaryRadix::add_n(vm2, vm2, v2, w);
        halve(v2, w);
        // r2 + r4 in vm1, r2 + 4 r4 in vm2; then r4 in vm2 and r2 in vm1.
        subtract_extended(vm1, w, r0, 2 * k);
        subtract_extended(vm1, w, r6, 2 * h);
        subtract_extended(vm2, w, r0, 2 * k);
        subtract_multiple(vm2, w, r6, 2 * h, 64, spare);
        halve(vm2, w);
        halve(vm2, w);
        BinaryRadix::sub_n(vm2, vm2, vm1, w);
        divide_exactly(vm2, w, 3);
        BinaryRadix::sub_n(vm1, vm1, vm2, w);
        // 16 r1 + 4 r3 + r5 in vh.
        subtract_multiple(vh, w, r0, 2 * k, 64, spare);
        subtract_multiple(vh, w, vm1, w - 1, 16, spare);
        subtract_multiple(vh, w, vm2, w - 1, 4, spare);
        subtract_extended(vh, w, r6, 2 * h);
        halve(vh, w);
        // r3 + 5 r5 in v2, 4 r3 + 5 r5 in vh; then r3 in vh, r5 in v2 and r1 in v1.
        BinaryRadix::sub_n(v2, v2, v1, w);
        divide_exactly(v2, w, 3);
        spare[w - 1] = BinaryRadix::mul_1(spare, v1, w - 1, 16);
        BinaryRadix::sub_n(vh, spare, vh, w);
        divide_exactly(vh, w, 3);
        BinaryRadix::sub_n(vh, vh, v2, w);
        divide_exactly(vh, w, 3);
        BinaryRadix::sub_n(v2, v2, vh, w);
        divide_exactly(v2, w, 5);
        BinaryRadix::sub_n(v1, v1, vh, w);
        BinaryRadix::sub_n(v1, v1, v2, w);

        add_at(r, 2 * n, k, v1, w);
        add_at(r, 2 * n, 2 * k, vm1, w);
        add_at(r, 2 * n, 3 * k, vh, w);
        add_at(r, 2 * n, 4 * k, vm2, w);
        add_at(r, 2 * n, 5 * k, v2, w);
    }

    // x[0, w) >> bits of a multiple of 2^bits in two's complement, 0 < bits < 64: the sign is kept.
    void shift_right_signed(Limb* x, std::size_t w, unsigned bits)
    {
        for (std::size_t i = 0; i + 1 < w; ++i)
            x[i] = (x[i] >> bits) | (x[i + 1] << (64 - bits));
        x[w - 1] = static_cast<Limb>(static_cast<std::int64_t>(x[w - 1]) >> bits);
    }

    // x[0, w) / d of a multiple of d >= 1 in two's complement: the powers of two by a shift, the odd rest exactly.
    void divide_by(Limb* x, std::size_t w, Limb d)
    {
        auto const twos = static_cast<unsigned>(std::countr_zero(d));
        if (twos > 0)
            shift_right_signed(x, w, twos);
        if ((d >> twos) > 1)
            divide_exactly(x, w, d >> twos);
    }

    // x[0, w) -= y[0, w) * factor, modulo 2^(64 w), in one pass where the processor has mulx and adx, else through
    // `room` of w limbs.
    void subtract_product_wrapping(Limb* x, Limb const* y, std::size_t w, Limb factor, Limb* room)
    {
        if (kernels::has_mulx_adx) {
            kernels::submul_1(x, y, w, factor);
            return;
        }
        BinaryRadix::mul_1(room, y, w, factor);
        BinaryRadix::sub_n(x, x, room, w);
    }

    // The coefficients c[0, q) of the polynomial of degree q - 1 that takes the values f[i] at the nodes y[i] (all
    // distinct, increasing), with c and f the same w-limb buffers: Newton's divided differences, each an exact
    // integer for a polynomial with integer coefficients, then the Newton form multiplied out.
    void interpolate(Limb* const* f, Limb const* nodes, std::size_t q, std::size_t w, Limb* room)
    {
        for (std::size_t level = 1; level < q; ++level) {
            for (std::size_t j = q - 1; j >= level; --j) {
                BinaryRadix::sub_n(f[j], f[j], f[j - 1], w);
                divide_by(f[j], w, nodes[j] - nodes[j - level]);
            }
        }
        for (std::size_t i = q - 1; i-- > 0;) {
            for (std::size_t j = i; j + 1 < q; ++j)
                subtract_product_wrapping(f[j], f[j + 1], w, nodes[i], room);
        }
    }

    // v[0, k + 1) = the sum of a's pieces of the given parity times y^(their index / 2), by Horner's rule.
    void evaluate_parity(Limb* v, Limb const* a, Split s, std::size_t pieces, std::size_t parity, Limb y)
    {
        std::size_t const k = s.k;
        std::size_t top = pieces - 1;
        if (top % 2 != parity)
            --top;
        std::size_t const top_length = top == pieces - 1 ? s.h : k;
        std::copy(a + top * k, a + top * k + top_length, v);
        std::fill(v + top_length, v + k + 1, Limb { 0 });
        for (std::size_t i = top; i >= 2; i -= 2)
            multiply_add(v, k + 1, y, a + (i - 2) * k, k);
    }

    // a at x and -x (the latter as its magnitude and sign), each k + 1 limbs, through t of k + 1 limbs.
    void evaluate_pair(
        Limb* plus, Limb* minus, bool& minus_negative, Limb const* a, Split s, std::size_t pieces, Limb x, Limb* t)
    {
        evaluate_parity(plus, a, s, pieces, 0, x * x);
        evaluate_parity(t, a, s, pieces, 1, x * x);
        if (x != 1)
            BinaryRadix::mul_1(t, t, s.k + 1, x);
        minus_negative = difference(minus, plus, t, s.k + 1);
        BinaryRadix::add_n(plus, plus, t, s.k + 1);
    }

    // a at x, k + 1 limbs, by Horner's rule.
    void evaluate_at(Limb* v, Limb const* a, Split s, std::size_t pieces, Limb x)
    {
        std::size_t const k = s.k;
        std::copy(a + (pieces - 1) * k, a + (pieces - 1) * k + s.h, v);
        std::fill(v + s.h, v + k + 1, Limb { 0 });
        for (std::size_t i = pieces - 1; i-- > 0;)
            multiply_add(v, k + 1, x, a + i * k, k);
    }

    // a * b (or a^2 when a == b) for n limbs each by Toom-Cook in p pieces (p even): 2 p - 1 products of a p-th of
    // the length, at 0, infinity, the pairs of opposite points ±1 ... ±(p - 2) and the point p - 1. Each pair gives
    // the even and the odd part of the product at its square; the even coefficients follow from the pairs alone, the
    // odd ones from the pairs and the last point, less the even part there. Both are found by interpolation over the
    // squares of the points and added into r at their places.
    template<std::size_t p> void multiply_in_pieces(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        static_assert(p % 2 == 0 && p >= 6 && p <= 8, "the powers of the last point's square fit a limb");
        Split const s = split(n, p);
        assert(s.h >= 1 && "the top piece not empty");
        std::size_t const k = s.k;
        std::size_t const h = s.h;
        std::size_t const w = width(s);
        constexpr std::size_t pairs = p - 2;
        std::size_t const values = 2 * pairs + 1;
        bool const squaring = a == b;
        Room room((squaring ? 1 : 2) * values * (k + 1) + (k + 1) + (values + 2) * w + karatsuba::scratch_size(k + 1));
        auto const take = [&room](std::size_t limbs) { return room.take(limbs); };

        struct Values {
            Limb* plus[pairs];
            Limb* minus[pairs];
            bool negative[pairs];
            Limb* last;
        };
        Limb* const t = take(k + 1);
        auto const evaluate = [&](Values& v, Limb const* operand) {
            for (std::size_t j = 0; j < pairs; ++j) {
                v.plus[j] = take(k + 1);
                v.minus[j] = take(k + 1);
                evaluate_pair(v.plus[j], v.minus[j], v.negative[j], operand, s, p, j + 1, t);
            }
            v.last = take(k + 1);
            evaluate_at(v.last, operand, s, p, p - 1);
        };
        Values x {};
        evaluate(x, a);
        Values y = x;
        if (!squaring)
            evaluate(y, b);

        Limb* even[pairs];
        Limb* odd[pairs + 1];
        for (std::size_t j = 0; j < pairs; ++j) {
            odd[j] = take(w);
            even[j] = take(w);
        }
        odd[pairs] = take(w);
        Limb* const spare = take(w);
        Limb* const accumulated = take(w);
        Limb* const scratch = take(karatsuba::scratch_size(k + 1));

        std::size_t const top = 2 * p - 2;
        outer_products(r, a, b, s, top * k, scratch);
        for (std::size_t j = 0; j < pairs; ++j) {
            product(odd[j], x.plus[j], y.plus[j], k + 1, scratch);
            signed_product(even[j], x.minus[j], x.negative[j], y.minus[j], y.negative[j], k + 1, scratch);
        }
        product(odd[pairs], x.last, y.last, k + 1, scratch);

        Limb const* const r0 = r;
        Limb const* const r_top = r + top * k;
        Limb nodes[pairs + 1];
        for (std::size_t j = 0; j < pairs; ++j) {
            Limb const point = j + 1;
            Limb const square = point * point;
            nodes[j] = square;
            // odd = (v(x) - v(-x)) / (2 x) = r1 + r3 y + ..., even = (v(x) + v(-x)) / 2 = r0 + r2 y + ...
            BinaryRadix::sub_n(odd[j], odd[j], even[j], w);
            halve(odd[j], w);
            BinaryRadix::add_n(even[j], even[j], odd[j], w);
            divide_by(odd[j], w, point);
            // (even - r0 - r_top y^(p - 1)) / y = r2 + r4 y + ... + r_(top - 2) y^(p - 3).
            subtract_extended(even[j], w, r0, 2 * k);
            Limb power = 1;
            for (std::size_t i = 0; i + 1 < p; ++i)
                power *= square;
            subtract_multiple(even[j], w, r_top, 2 * h, power, spare);
            divide_by(even[j], w, square);
        }
        interpolate(even, nodes, pairs, w, spare);

        // The last point's odd part: (v(u) - r0 - r2 u^2 - ... - r_top u^top) / u.
        Limb const last = p - 1;
        nodes[pairs] = last * last;
        std::copy(r_top, r_top + 2 * h, accumulated);
        std::fill(accumulated + 2 * h, accumulated + w, Limb { 0 });
        for (std::size_t j = pairs; j-- > 0;)
            multiply_add(accumulated, w, last * last, even[j], w);
        multiply_add(accumulated, w, last * last, r0, 2 * k);
        BinaryRadix::sub_n(odd[pairs], odd[pairs], accumulated, w);
        divide_by(odd[pairs], w, last);
        interpolate(odd, nodes, pairs + 1, w, spare);

        for (std::size_t j = 0; j <= pairs; ++j)
            add_at(r, 2 * n, (2 * j + 1) * k, odd[j], w);
        for (std::size_t j = 0; j < pairs; ++j)
            add_at(r, 2 * n, (2 * j + 2) * k, even[j], w);
    }

} // namespace

namespace toom3 {

    void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        multiply_in_three(r, a, b, n);
    }

    void square(Limb* r, Limb const* a, std::size_t n)
    {
        multiply_in_three(r, a, a, n);
    }

} // namespace toom3

namespace toom4 {

    void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        multiply_in_four(r, a, b, n);
    }

    void square(Limb* r, Limb const* a, std::size_t n)
    {
        multiply_in_four(r, a, a, n);
    }

} // namespace toom4

namespace toom6 {

    void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        multiply_in_pieces<6>(r, a, b, n);
    }

    void square(Limb* r, Limb const* a, std::size_t n)
    {
        multiply_in_pieces<6>(r, a, a, n);
    }

} // namespace toom6

namespace toom8 {

    void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        multiply_in_pieces<8>(r, a, b, n);
    }

    void square(Limb* r, Limb const* a, std::size_t n)
    {
        multiply_in_pieces<8>(r, a, a, n);
    }

} // namespace toom8

} // namespace vela_core::number::natural
