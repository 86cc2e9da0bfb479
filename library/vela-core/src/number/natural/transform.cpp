#include "number/natural/transform.hpp"

#include "number/natural/kernels.hpp"

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace vela_core::number::natural::transform {

namespace {

    // c 2^32 + 1 for the three largest multiples c of 3 that make a prime below 2^62, with a generator of each
    // prime's group: transforms of 2^k and of 3 2^k points exist for k up to 32. Below 2^62 so that the lazy
    // butterflies may hold values up to 4 p in a limb.
    constexpr std::array<Limb, 3> primes = { 0x3fffffb400000001ULL, 0x3fffff5d00000001ULL, 0x3fffff3000000001ULL };
    constexpr std::array<Limb, 3> generators = { 19, 5, 5 };

    Limb high_product(Limb a, Limb b)
    {
        return static_cast<Limb>((Wide { a } * b) >> 64);
    }

    // Reference arithmetic for constants and tables: one 128-bit division each.
    Limb multiply_mod(Limb a, Limb b, Limb p)
    {
        return static_cast<Limb>(Wide { a } * b % p);
    }

    Limb power_mod(Limb base, Limb exponent, Limb p)
    {
        Limb result = 1;
        for (; exponent != 0; exponent >>= 1) {
            if ((exponent & 1) != 0)
                result = multiply_mod(result, base, p);
            base = multiply_mod(base, base, p);
        }
        return result;
    }

    // A constant factor w < p with its companion floor(w 2^64 / p), which turns x w mod p into two multiplications
    // and a product's high half.
    struct Factor {
        Limb value;
        Limb companion;
    };

    Factor make_factor(Limb value, Limb p)
    {
        return { value, static_cast<Limb>((Wide { value } << 64) / p) };
    }

    // x w mod p for any x below 2^64, in [0, 2 p).
    Limb multiply_lazy(Limb x, Limb value, Limb companion, Limb p)
    {
        return x * value - high_product(x, companion) * p;
    }

    Limb multiply_lazy(Limb x, Factor factor, Limb p)
    {
        return multiply_lazy(x, factor.value, factor.companion, p);
    }

    Limb reduce_once(Limb x, Limb bound)
    {
        return x >= bound ? x - bound : x;
    }

    // As reduce_once, with a mask that the compiler cannot turn into a branch. Where it chose branches (the CRT join),
    // they went either way at random on residues, and their mispredictions cost about a sixth of the join's time,
    // measured; where it chose conditional moves, they are faster than the mask.
    Limb reduce_once_without_branch(Limb x, Limb bound)
    {
        Limb const mask = Limb { 0 } - static_cast<Limb>(x >= bound);
        return x - (bound & mask);
    }

    // Montgomery products for the pointwise step, where neither factor is a constant: a b 2^-64 mod p in [0, p).
    struct Montgomery {
        Limb p;
        Limb negated_inverse; // -p^-1 mod 2^64

        explicit Montgomery(Limb prime)
            : p(prime)
        {
            Limb inverse = prime; // correct to 3 bits; each Newton step doubles that
            for (int step = 0; step < 5; ++step)
                inverse *= 2 - prime * inverse;
            negated_inverse = Limb { 0 } - inverse;
        }

        Limb multiply(Limb a, Limb b) const
        {
            Wide const product = Wide { a } * b;
            Limb const m = static_cast<Limb>(product) * negated_inverse;
            // a b < p^2 < 2^124 and m p < 2^126: the sum fits, and its high half is below 2 p.
            Limb const result = static_cast<Limb>((product + Wide { m } * p) >> 64);
            return reduce_once(result, p);
        }
    };

    // Roots of unity for a transform of n = 2^k points: entry len + j (0 <= j < len, len a power of two below n)
    // holds w^j for w a primitive (2 len)-th root. Entry 0 is unused.
    struct Roots {
        std::vector<Limb> values;
        std::vector<Limb> companions;
    };

    // The forward and inverse tables of one prime for transforms of up to `size` points. A row does not depend on the
    // length of the transform, so the tables of the longest transform so far serve every shorter one; they are kept per
    // thread, as their top row costs a division per entry. The rows below the top take every second entry of the row
    // above, and the inverse of w^j is -w^(n/2 - j).
    struct RootTables {
        std::size_t size = 0;
        Roots forward;
        Roots inverse;
    };

    void make_roots(Limb p, Limb generator, std::size_t n, RootTables& tables)
    {
        Roots& forward = tables.forward;
        Roots& inverse = tables.inverse;
        tables.size = n;
        forward.values.assign(n, 0);
        forward.companions.assign(n, 0);
        inverse.values.assign(n, 0);
        inverse.companions.assign(n, 0);
        std::size_t const half = n / 2;
        Factor const step = make_factor(power_mod(generator, (p - 1) / n, p), p);
        Limb root = 1;
        for (std::size_t j = 0; j < half; ++j) {
            Factor const entry = make_factor(root, p);
            forward.values[half + j] = entry.value;
            forward.companions[half + j] = entry.companion;
            root = reduce_once(multiply_lazy(root, step, p), p);
        }
        inverse.values[half] = 1;
        inverse.companions[half] = forward.companions[half];
        for (std::size_t j = 1; j < half; ++j) {
            // floor((p - w) 2^64 / p) = 2^64 - 1 - floor(w 2^64 / p), as w 2^64 / p is never whole.
            inverse.values[half + j] = p - forward.values[n - j];
            inverse.companions[half + j] = ~forward.companions[n - j];
        }
        for (std::size_t length = half / 2; length > 0; length /= 2) {
            for (std::size_t j = 0; j < length; ++j) {
                for (Roots* table : { &forward, &inverse }) {
                    table->values[length + j] = table->values[2 * length + 2 * j];
                    table->companions[length + j] = table->companions[2 * length + 2 * j];
                }
            }
        }
    }

    RootTables const& roots_for(std::size_t prime, std::size_t n)
    {
        thread_local std::array<RootTables, 3> cache;
        RootTables& tables = cache[prime];
        if (tables.size < n)
            make_roots(primes[prime], generators[prime], std::max<std::size_t>(n, 4), tables);
        return tables;
    }

    // The transform's loops in eight 64-bit lanes of the 512-bit vectors, for the processors that have them; each
    // lane keeps the portable loops' bounds and residues, though a lazy product may differ from theirs by p, so the
    // coefficients come out the same, limb for limb. The vectors have no high half of a 64-bit product: it is put
    // together from the products of the 32-bit halves.
// GCC 12 takes the undefined vectors of its own 512-bit shifts and permutes, once inlined here, for uninitialized
// values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

    namespace wide {

        // Whether the calling thread takes the portable loops where the vectors are there (see
        // set_portable_loops).
        bool& portable()
        {
            thread_local bool value = false;
            return value;
        }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

        bool available()
        {
            return kernels::has_avx512 && !portable();
        }

        [[gnu::target("avx512f,avx512dq")]] inline __m512i high_products(__m512i a, __m512i b)
        {
            __m512i const low_halves = _mm512_set1_epi64(0xffffffff);
            __m512i const a_high = _mm512_srli_epi64(a, 32);
            __m512i const b_high = _mm512_srli_epi64(b, 32);
            __m512i const low_low = _mm512_mul_epu32(a, b);
            __m512i const low_high = _mm512_mul_epu32(a, b_high);
            __m512i const high_low = _mm512_mul_epu32(a_high, b);
            __m512i const high_high = _mm512_mul_epu32(a_high, b_high);
            // The middle column, below 3 2^32: its carry goes into the high half.
            __m512i const middle = _mm512_add_epi64(
                _mm512_add_epi64(_mm512_srli_epi64(low_low, 32), _mm512_and_si512(low_high, low_halves)),
                _mm512_and_si512(high_low, low_halves));
            return _mm512_add_epi64(_mm512_add_epi64(high_high, _mm512_srli_epi64(low_high, 32)),
                _mm512_add_epi64(_mm512_srli_epi64(high_low, 32), _mm512_srli_epi64(middle, 32)));
        }

        [[gnu::target("avx512f,avx512dq")]] inline __m512i reduce_once(__m512i x, __m512i bound)
        {
            // x less the bound wraps around to a larger value exactly where x is below it.
            return _mm512_min_epu64(x, _mm512_sub_epi64(x, bound));
        }

        // x w mod p in [0, 2 p) in each lane, as multiply_lazy, though not always the same value. Its quotient leaves
        // out the middle column's carry, which the three products below the top add up to (under 3 2^64, so at most 2):
        // the quotient falls short by up to 2, the remainder lies in [0, 4 p), and one subtraction brings it back into
        // [0, 2 p). One product and five steps fewer than the exact high half.
        [[gnu::target("avx512f,avx512dq")]] inline __m512i multiply_lazy(
            __m512i x, __m512i value, __m512i companion, __m512i p)
        {
            __m512i const x_high = _mm512_srli_epi64(x, 32);
            __m512i const companion_high = _mm512_srli_epi64(companion, 32);
            __m512i const quotient = _mm512_add_epi64(_mm512_mul_epu32(x_high, companion_high),
                _mm512_add_epi64(_mm512_srli_epi64(_mm512_mul_epu32(x, companion_high), 32),
                    _mm512_srli_epi64(_mm512_mul_epu32(x_high, companion), 32)));
            __m512i const remainder = _mm512_sub_epi64(_mm512_mullo_epi64(x, value), _mm512_mullo_epi64(quotient, p));
            return reduce_once(remainder, _mm512_add_epi64(p, p));
        }

        // As forward_butterflies, eight at a time; end - begin is a multiple of eight.
        [[gnu::target("avx512f,avx512dq")]] void forward_butterflies(Limb* low, Limb* high, Limb const* values,
            Limb const* companions, std::size_t begin, std::size_t end, Limb p)
        {
            __m512i const prime = _mm512_set1_epi64(static_cast<long long>(p));
            __m512i const two_p = _mm512_set1_epi64(static_cast<long long>(2 * p));
            for (std::size_t j = begin; j < end; j += 8) {
                __m512i const x = _mm512_loadu_si512(low + j);
                __m512i const y = _mm512_loadu_si512(high + j);
                __m512i const difference = _mm512_add_epi64(_mm512_sub_epi64(x, y), two_p);
                __m512i const sum = _mm512_add_epi64(x, y);
                // reduce_once: the sum less 2 p wraps around to a larger value exactly where the sum is below 2 p.
                _mm512_storeu_si512(low + j, _mm512_min_epu64(sum, _mm512_sub_epi64(sum, two_p)));
                _mm512_storeu_si512(high + j,
                    multiply_lazy(
                        difference, _mm512_loadu_si512(values + j), _mm512_loadu_si512(companions + j), prime));
            }
        }

        // target[j] = source[j] w^j for j from begin to end (a multiple of eight apart), as multiply_lazy.
        [[gnu::target("avx512f,avx512dq")]] void multiply_by_roots(Limb* target, Limb const* source, Limb const* values,
            Limb const* companions, std::size_t begin, std::size_t end, Limb p)
        {
            __m512i const prime = _mm512_set1_epi64(static_cast<long long>(p));
            for (std::size_t j = begin; j < end; j += 8)
                _mm512_storeu_si512(target + j,
                    multiply_lazy(_mm512_loadu_si512(source + j), _mm512_loadu_si512(values + j),
                        _mm512_loadu_si512(companions + j), prime));
        }

        // As the butterflies of inverse_stages, eight at a time; end - begin is a multiple of eight.
        [[gnu::target("avx512f,avx512dq")]] void inverse_butterflies(Limb* low, Limb* high, Limb const* values,
            Limb const* companions, std::size_t begin, std::size_t end, Limb p)
        {
            __m512i const prime = _mm512_set1_epi64(static_cast<long long>(p));
            __m512i const two_p = _mm512_set1_epi64(static_cast<long long>(2 * p));
            for (std::size_t j = begin; j < end; j += 8) {
                __m512i const product = multiply_lazy(_mm512_loadu_si512(high + j), _mm512_loadu_si512(values + j),
                    _mm512_loadu_si512(companions + j), prime);
                __m512i const loaded = _mm512_loadu_si512(low + j);
                __m512i const x = _mm512_min_epu64(loaded, _mm512_sub_epi64(loaded, two_p));
                _mm512_storeu_si512(low + j, _mm512_add_epi64(x, product));
                _mm512_storeu_si512(high + j, _mm512_add_epi64(_mm512_sub_epi64(x, product), two_p));
            }
        }

        [[gnu::target("avx512f,avx512dq")]] inline __m512i broadcast(Limb x)
        {
            return _mm512_set1_epi64(static_cast<long long>(x));
        }

        // As forward_third_step's step at the points begin to end (eight apart, a multiple of eight), where the
        // roots are entries j and 2 j of the table: with `inputs` of the three values loaded (1 to 3), the others
        // zero.
        [[gnu::target("avx512f,avx512dq")]] void forward_third_step(Limb* a, std::size_t m, std::size_t begin,
            std::size_t end, Limb const* values, Limb const* companions, Factor cube_root, Limb p, int inputs)
        {
            __m512i const prime = broadcast(p);
            __m512i const two_p = broadcast(2 * p);
            __m512i const cube_value = broadcast(cube_root.value);
            __m512i const cube_companion = broadcast(cube_root.companion);
            __m512i const even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
            __m512i const zero = _mm512_setzero_si512();
            for (std::size_t j = begin; j < end; j += 8) {
                __m512i const x0 = reduce_once(_mm512_loadu_si512(a + j), prime);
                __m512i const x1 = inputs >= 2 ? reduce_once(_mm512_loadu_si512(a + j + m), prime) : zero;
                __m512i const x2 = inputs >= 3 ? reduce_once(_mm512_loadu_si512(a + j + 2 * m), prime) : zero;
                __m512i const t = reduce_once(
                    multiply_lazy(_mm512_add_epi64(_mm512_sub_epi64(x1, x2), prime), cube_value, cube_companion, prime),
                    prime);
                _mm512_storeu_si512(a + j, reduce_once(_mm512_add_epi64(_mm512_add_epi64(x0, x1), x2), two_p));
                __m512i const first = _mm512_add_epi64(_mm512_add_epi64(_mm512_sub_epi64(x0, x2), t), prime);
                _mm512_storeu_si512(a + j + m,
                    multiply_lazy(first, _mm512_loadu_si512(values + j), _mm512_loadu_si512(companions + j), prime));
                __m512i const second_value = _mm512_permutex2var_epi64(
                    _mm512_loadu_si512(values + 2 * j), even, _mm512_loadu_si512(values + 2 * j + 8));
                __m512i const second_companion = _mm512_permutex2var_epi64(
                    _mm512_loadu_si512(companions + 2 * j), even, _mm512_loadu_si512(companions + 2 * j + 8));
                __m512i const second = _mm512_add_epi64(_mm512_sub_epi64(_mm512_sub_epi64(x0, x1), t), two_p);
                _mm512_storeu_si512(a + j + 2 * m, multiply_lazy(second, second_value, second_companion, prime));
            }
        }

        // As inverse_third_step's step at the points begin to end (eight apart, a multiple of eight, begin >= 8),
        // where w^-e is entry order - e of the table.
        [[gnu::target("avx512f,avx512dq")]] void inverse_third_step(Limb* a, std::size_t m, std::size_t begin,
            std::size_t end, Limb const* values, Limb const* companions, std::size_t order, Factor cube_root, Limb p)
        {
            __m512i const prime = broadcast(p);
            __m512i const two_p = broadcast(2 * p);
            __m512i const cube_value = broadcast(cube_root.value);
            __m512i const cube_companion = broadcast(cube_root.companion);
            // Entries order - j - u for the lanes u, and order - 2 j - 2 u, read upwards from their lowest.
            __m512i const reversed = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
            __m512i const odd_reversed = _mm512_setr_epi64(15, 13, 11, 9, 7, 5, 3, 1);
            for (std::size_t j = begin; j < end; j += 8) {
                std::size_t const first = order - j - 7;
                std::size_t const second = order - 2 * j - 15;
                __m512i const first_value = _mm512_permutexvar_epi64(reversed, _mm512_loadu_si512(values + first));
                __m512i const first_companion
                    = _mm512_permutexvar_epi64(reversed, _mm512_loadu_si512(companions + first));
                __m512i const second_value = _mm512_permutex2var_epi64(
                    _mm512_loadu_si512(values + second), odd_reversed, _mm512_loadu_si512(values + second + 8));
                __m512i const second_companion = _mm512_permutex2var_epi64(
                    _mm512_loadu_si512(companions + second), odd_reversed, _mm512_loadu_si512(companions + second + 8));
                __m512i const u0 = reduce_once(reduce_once(_mm512_loadu_si512(a + j), two_p), prime);
                __m512i const u1 = reduce_once(
                    multiply_lazy(_mm512_loadu_si512(a + j + m), first_value, first_companion, prime), prime);
                __m512i const u2 = reduce_once(
                    multiply_lazy(_mm512_loadu_si512(a + j + 2 * m), second_value, second_companion, prime), prime);
                __m512i const s = reduce_once(
                    multiply_lazy(_mm512_add_epi64(_mm512_sub_epi64(u2, u1), prime), cube_value, cube_companion, prime),
                    prime);
                _mm512_storeu_si512(a + j, _mm512_add_epi64(_mm512_add_epi64(u0, u1), u2));
                _mm512_storeu_si512(a + j + m, _mm512_add_epi64(_mm512_add_epi64(_mm512_sub_epi64(u0, u1), s), prime));
                _mm512_storeu_si512(
                    a + j + 2 * m, _mm512_add_epi64(_mm512_sub_epi64(_mm512_sub_epi64(u0, u2), s), two_p));
            }
        }

        // a b 2^-64 mod p in [0, p) in each lane, as Montgomery::multiply: the low half of a b + m p is zero, and
        // carries one into the high half unless the low half of a b is.
        [[gnu::target("avx512f,avx512dq")]] inline __m512i montgomery_multiply(
            __m512i a, __m512i b, __m512i prime, __m512i negated_inverse)
        {
            __m512i const low = _mm512_mullo_epi64(a, b);
            __m512i const m = _mm512_mullo_epi64(low, negated_inverse);
            __m512i const high = _mm512_add_epi64(high_products(a, b), high_products(m, prime));
            __mmask8 const carries = _mm512_test_epi64_mask(low, low);
            return reduce_once(_mm512_mask_add_epi64(high, carries, high, broadcast(1)), prime);
        }

        // As pointwise_inverse's products at the points 0 to end (a multiple of eight): result times right, or, with
        // right null, result squared.
        [[gnu::target("avx512f,avx512dq")]] void pointwise(
            Limb* result, Limb const* right, std::size_t end, Limb p, Limb negated_inverse)
        {
            __m512i const prime = broadcast(p);
            __m512i const inverse = broadcast(negated_inverse);
            for (std::size_t i = 0; i < end; i += 8) {
                __m512i const x = reduce_once(_mm512_loadu_si512(result + i), prime);
                __m512i const y = right == nullptr ? x : reduce_once(_mm512_loadu_si512(right + i), prime);
                _mm512_storeu_si512(result + i, montgomery_multiply(x, y, prime, inverse));
            }
        }

        // Eight vectors side by side (a std::array would drop the vector type's alignment attributes).
        using Rows = __m512i[8];

        // As load_chunks for the chunks begin to end (a multiple of eight apart) of `bits` bits (65 to 92): eight
        // chunks span at most eleven limbs, which two vectors of limbs hold from the first chunk's first limb on;
        // each chunk's three limbs are picked from them. The caller keeps those sixteen limbs within the operand.
        [[gnu::target("avx512f,avx512dq")]] void load_chunks(Limb* target, Limb const* limbs, std::size_t begin,
            std::size_t end, std::size_t bits, Limb p, Limb factor, Factor scale, Factor two_64)
        {
            __m512i const prime = broadcast(p);
            __m512i const two_p = broadcast(2 * p);
            __m512i const four_p = broadcast(4 * p);
            __m512i const sixty_four = broadcast(64);
            __m512i const one = broadcast(1);
            __m512i const high_mask = broadcast((Limb { 1 } << (bits - 64)) - 1);
            __m512i const offsets
                = _mm512_mullo_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7), broadcast(static_cast<Limb>(bits)));
            for (std::size_t k = begin; k < end; k += 8) {
                std::size_t const bit = k * bits;
                std::size_t const first = bit / 64;
                __m512i const position = _mm512_add_epi64(broadcast(bit % 64), offsets);
                __m512i const index = _mm512_srli_epi64(position, 6);
                __m512i const shift = _mm512_and_si512(position, broadcast(63));
                __m512i const below = _mm512_loadu_si512(limbs + first);
                __m512i const above = _mm512_loadu_si512(limbs + first + 8);
                __m512i const l0 = _mm512_permutex2var_epi64(below, index, above);
                __m512i const l1 = _mm512_permutex2var_epi64(below, _mm512_add_epi64(index, one), above);
                __m512i const l2 = _mm512_permutex2var_epi64(below, _mm512_add_epi64(index, broadcast(2)), above);
                // Shifts by 64 give zero, which is what a chunk on a limb's boundary takes from the limb above.
                __m512i const back = _mm512_sub_epi64(sixty_four, shift);
                __m512i const low_limb = _mm512_or_si512(_mm512_srlv_epi64(l0, shift), _mm512_sllv_epi64(l1, back));
                __m512i const high_part = _mm512_and_si512(
                    _mm512_or_si512(_mm512_srlv_epi64(l1, shift), _mm512_sllv_epi64(l2, back)), high_mask);
                __m512i const low = factor == 1
                    ? reduce_once(reduce_once(low_limb, four_p), two_p)
                    : multiply_lazy(low_limb, broadcast(scale.value), broadcast(scale.companion), prime);
                __m512i const high
                    = multiply_lazy(high_part, broadcast(two_64.value), broadcast(two_64.companion), prime);
                _mm512_storeu_si512(target + k, reduce_once(_mm512_add_epi64(low, high), two_p));
            }
        }

        // Rows r[0, 8) become the columns: lane k of row j goes to lane j of row k.
        [[gnu::target("avx512f,avx512dq")]] inline void transpose(Rows& r)
        {
            Rows t {};
            for (std::size_t j = 0; j < 8; j += 2) {
                t[j] = _mm512_unpacklo_epi64(r[j], r[j + 1]);
                t[j + 1] = _mm512_unpackhi_epi64(r[j], r[j + 1]);
            }
            Rows u {};
            for (std::size_t half = 0; half < 8; half += 4) {
                u[half] = _mm512_shuffle_i64x2(t[half], t[half + 2], 0x88);
                u[half + 1] = _mm512_shuffle_i64x2(t[half], t[half + 2], 0xdd);
                u[half + 2] = _mm512_shuffle_i64x2(t[half + 1], t[half + 3], 0x88);
                u[half + 3] = _mm512_shuffle_i64x2(t[half + 1], t[half + 3], 0xdd);
            }
            r[0] = _mm512_shuffle_i64x2(u[0], u[4], 0x88);
            r[4] = _mm512_shuffle_i64x2(u[0], u[4], 0xdd);
            r[2] = _mm512_shuffle_i64x2(u[1], u[5], 0x88);
            r[6] = _mm512_shuffle_i64x2(u[1], u[5], 0xdd);
            r[1] = _mm512_shuffle_i64x2(u[2], u[6], 0x88);
            r[5] = _mm512_shuffle_i64x2(u[2], u[6], 0xdd);
            r[3] = _mm512_shuffle_i64x2(u[3], u[7], 0x88);
            r[7] = _mm512_shuffle_i64x2(u[3], u[7], 0xdd);
        }

        // The last three stages of a forward transform of n points (a multiple of 64), as forward_butterflies at
        // length 4 and forward_last_stages compute them: eight blocks of eight points at a time, turned so that each
        // vector holds one place of the eight blocks. `values` and `companions` are the whole table of roots.
        [[gnu::target("avx512f,avx512dq")]] void forward_tail(
            Limb* a, std::size_t n, Limb const* values, Limb const* companions, Limb p)
        {
            __m512i const prime = broadcast(p);
            __m512i const two_p = broadcast(2 * p);
            for (std::size_t i = 0; i < n; i += 64) {
                Rows x {};
                for (std::size_t j = 0; j < 8; ++j)
                    x[j] = _mm512_loadu_si512(a + i + 8 * j);
                transpose(x);
                for (std::size_t k = 0; k < 4; ++k) {
                    __m512i const difference = _mm512_add_epi64(_mm512_sub_epi64(x[k], x[k + 4]), two_p);
                    x[k] = reduce_once(_mm512_add_epi64(x[k], x[k + 4]), two_p);
                    x[k + 4] = multiply_lazy(difference, broadcast(values[4 + k]), broadcast(companions[4 + k]), prime);
                }
                for (std::size_t b = 0; b < 8; b += 4) {
                    __m512i const y0 = reduce_once(_mm512_add_epi64(x[b], x[b + 2]), two_p);
                    __m512i const y1 = reduce_once(_mm512_add_epi64(x[b + 1], x[b + 3]), two_p);
                    __m512i const y2 = reduce_once(_mm512_add_epi64(_mm512_sub_epi64(x[b], x[b + 2]), two_p), two_p);
                    __m512i const y3 = multiply_lazy(_mm512_add_epi64(_mm512_sub_epi64(x[b + 1], x[b + 3]), two_p),
                        broadcast(values[3]), broadcast(companions[3]), prime);
                    x[b] = reduce_once(_mm512_add_epi64(y0, y1), two_p);
                    x[b + 1] = reduce_once(_mm512_add_epi64(_mm512_sub_epi64(y0, y1), two_p), two_p);
                    x[b + 2] = reduce_once(_mm512_add_epi64(y2, y3), two_p);
                    x[b + 3] = reduce_once(_mm512_add_epi64(_mm512_sub_epi64(y2, y3), two_p), two_p);
                }
                transpose(x);
                for (std::size_t j = 0; j < 8; ++j)
                    _mm512_storeu_si512(a + i + 8 * j, x[j]);
            }
        }

        // The first three stages of an inverse transform of n points (a multiple of 64), as inverse_transform's pass
        // over blocks of four and its butterflies at length 4 compute them, turned as in forward_tail.
        [[gnu::target("avx512f,avx512dq")]] void inverse_head(
            Limb* a, std::size_t n, Limb const* values, Limb const* companions, Limb p)
        {
            __m512i const prime = broadcast(p);
            __m512i const two_p = broadcast(2 * p);
            for (std::size_t i = 0; i < n; i += 64) {
                Rows x {};
                for (std::size_t j = 0; j < 8; ++j)
                    x[j] = _mm512_loadu_si512(a + i + 8 * j);
                transpose(x);
                for (std::size_t b = 0; b < 8; b += 4) {
                    __m512i const y0 = _mm512_add_epi64(x[b], x[b + 1]);
                    __m512i const y1 = reduce_once(_mm512_add_epi64(_mm512_sub_epi64(x[b], x[b + 1]), two_p), two_p);
                    __m512i const y2 = _mm512_add_epi64(x[b + 2], x[b + 3]);
                    __m512i const t = multiply_lazy(_mm512_add_epi64(_mm512_sub_epi64(x[b + 2], x[b + 3]), two_p),
                        broadcast(values[3]), broadcast(companions[3]), prime);
                    x[b] = _mm512_add_epi64(y0, y2);
                    x[b + 1] = _mm512_add_epi64(y1, t);
                    x[b + 2] = _mm512_add_epi64(_mm512_sub_epi64(y0, y2), two_p);
                    x[b + 3] = _mm512_add_epi64(_mm512_sub_epi64(y1, t), two_p);
                }
                for (std::size_t k = 0; k < 4; ++k) {
                    __m512i const product
                        = multiply_lazy(x[k + 4], broadcast(values[4 + k]), broadcast(companions[4 + k]), prime);
                    __m512i const low = reduce_once(x[k], two_p);
                    x[k] = _mm512_add_epi64(low, product);
                    x[k + 4] = _mm512_add_epi64(_mm512_sub_epi64(low, product), two_p);
                }
                transpose(x);
                for (std::size_t j = 0; j < 8; ++j)
                    _mm512_storeu_si512(a + i + 8 * j, x[j]);
            }
        }

        // Garner's join (see Garner) of eight coefficients from their residues, each in [0, 4 p), into their three
        // limbs: coefficient u at joined[u].
        [[gnu::target("avx512f,avx512dq")]] void join(Limb const* r0, Limb const* r1, Limb const* r2,
            std::array<std::array<Limb, 3>, 8>& joined, Factor p0_inverse_mod_p1, Factor p0p1_inverse_mod_p2,
            Factor p1_inverse_mod_p2, Limb p0p1_low, Limb p0p1_high)
        {
            __m512i const p0 = broadcast(primes[0]);
            __m512i const p1 = broadcast(primes[1]);
            __m512i const p2 = broadcast(primes[2]);
            __m512i const two_p0 = broadcast(2 * primes[0]);
            __m512i const two_p1 = broadcast(2 * primes[1]);
            __m512i const two_p2 = broadcast(2 * primes[2]);
            __m512i const t0 = reduce_once(reduce_once(_mm512_loadu_si512(r0), two_p0), p0);
            __m512i const t1 = reduce_once(
                multiply_lazy(
                    _mm512_sub_epi64(_mm512_add_epi64(reduce_once(_mm512_loadu_si512(r1), two_p1), two_p1), t0),
                    broadcast(p0_inverse_mod_p1.value), broadcast(p0_inverse_mod_p1.companion), p1),
                p1);
            __m512i const first = multiply_lazy(
                _mm512_sub_epi64(_mm512_add_epi64(reduce_once(_mm512_loadu_si512(r2), two_p2), two_p2), t0),
                broadcast(p0p1_inverse_mod_p2.value), broadcast(p0p1_inverse_mod_p2.companion), p2);
            __m512i const second
                = multiply_lazy(t1, broadcast(p1_inverse_mod_p2.value), broadcast(p1_inverse_mod_p2.companion), p2);
            __m512i const t2
                = reduce_once(reduce_once(_mm512_add_epi64(_mm512_sub_epi64(first, second), two_p2), two_p2), p2);

            // t0 + t1 p0 + t2 p0 p1 in three limbs, the carries taken from unsigned comparisons.
            __m512i const one = broadcast(1);
            __m512i const low_low = _mm512_mullo_epi64(t1, p0);
            __m512i const with_t0 = _mm512_add_epi64(low_low, t0);
            __m512i const t2_low = _mm512_mullo_epi64(t2, broadcast(p0p1_low));
            __m512i const limb0 = _mm512_add_epi64(with_t0, t2_low);
            __m512i carried = _mm512_add_epi64(high_products(t1, p0), high_products(t2, broadcast(p0p1_low)));
            carried = _mm512_mask_add_epi64(carried, _mm512_cmplt_epu64_mask(with_t0, low_low), carried, one);
            carried = _mm512_mask_add_epi64(carried, _mm512_cmplt_epu64_mask(limb0, with_t0), carried, one);
            __m512i const t2_high = _mm512_mullo_epi64(t2, broadcast(p0p1_high));
            __m512i const limb1 = _mm512_add_epi64(t2_high, carried);
            __m512i limb2 = high_products(t2, broadcast(p0p1_high));
            limb2 = _mm512_mask_add_epi64(limb2, _mm512_cmplt_epu64_mask(limb1, t2_high), limb2, one);

            std::array<std::array<Limb, 8>, 3> limbs {};
            _mm512_storeu_si512(limbs[0].data(), limb0);
            _mm512_storeu_si512(limbs[1].data(), limb1);
            _mm512_storeu_si512(limbs[2].data(), limb2);
            for (std::size_t u = 0; u < 8; ++u)
                joined[u] = { limbs[0][u], limbs[1][u], limbs[2][u] };
        }

#else

        constexpr bool available()
        {
            return false;
        }

        inline void forward_butterflies(Limb*, Limb*, Limb const*, Limb const*, std::size_t, std::size_t, Limb) { }
        inline void multiply_by_roots(Limb*, Limb const*, Limb const*, Limb const*, std::size_t, std::size_t, Limb) { }
        inline void inverse_butterflies(Limb*, Limb*, Limb const*, Limb const*, std::size_t, std::size_t, Limb) { }
        inline void forward_third_step(
            Limb*, std::size_t, std::size_t, std::size_t, Limb const*, Limb const*, Factor, Limb, int)
        {
        }
        inline void inverse_third_step(
            Limb*, std::size_t, std::size_t, std::size_t, Limb const*, Limb const*, std::size_t, Factor, Limb)
        {
        }
        inline void pointwise(Limb*, Limb const*, std::size_t, Limb, Limb) { }
        inline void load_chunks(Limb*, Limb const*, std::size_t, std::size_t, std::size_t, Limb, Limb, Factor, Factor)
        {
        }
        inline void forward_tail(Limb*, std::size_t, Limb const*, Limb const*, Limb) { }
        inline void inverse_head(Limb*, std::size_t, Limb const*, Limb const*, Limb) { }
        inline void join(Limb const*, Limb const*, Limb const*, std::array<std::array<Limb, 3>, 8>&, Factor, Factor,
            Factor, Limb, Limb)
        {
        }

#endif

    } // namespace wide

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    // Butterflies begin to end (a multiple of four apart) of a decimation-in-frequency stage: low + high and
    // (low - high) w^j, from and into [0, 2 p).
    void forward_butterflies(
        Limb* low, Limb* high, Limb const* values, Limb const* companions, std::size_t begin, std::size_t end, Limb p)
    {
        if (end - begin >= 8 && wide::available()) {
            std::size_t const vectors = begin + (end - begin) / 8 * 8;
            wide::forward_butterflies(low, high, values, companions, begin, vectors, p);
            begin = vectors;
        }
        Limb const two_p = 2 * p;
        // Four butterflies at a time, each step taken for all four before the next, so that their products overlap (a
        // quarter faster than one butterfly after the other, measured).
        for (std::size_t j = begin; j < end; j += 4) {
            std::array<Limb, 4> differences {};
            std::array<Limb, 4> quotients {};
            for (std::size_t u = 0; u < 4; ++u) {
                differences[u] = low[j + u] - high[j + u] + two_p;
                quotients[u] = high_product(differences[u], companions[j + u]);
            }
            for (std::size_t u = 0; u < 4; ++u)
                low[j + u] = reduce_once(low[j + u] + high[j + u], two_p);
            for (std::size_t u = 0; u < 4; ++u)
                high[j + u] = differences[u] * values[j + u] - quotients[u] * p;
        }
    }

    // The first stage of a forward transform of n points whose values from `filled` on are zero and are not read:
    // a butterfly with a zero high input keeps its low one and takes it times the root, and one with two zeros
    // gives zeros.
    void forward_first_stage(Limb* a, std::size_t n, Roots const& roots, Limb p, std::size_t filled)
    {
        std::size_t const half = n / 2;
        Limb const* const values = roots.values.data() + half;
        Limb const* const companions = roots.companions.data() + half;
        Limb* const high = a + half;
        std::size_t const both = filled > half ? filled - half : 0;
        std::size_t const low_only = std::min(filled, half);
        forward_butterflies(a, high, values, companions, 0, both / 4 * 4, p);
        for (std::size_t j = both / 4 * 4; j < both; ++j) {
            Limb const difference = a[j] - high[j] + 2 * p;
            a[j] = reduce_once(a[j] + high[j], 2 * p);
            high[j] = multiply_lazy(difference, values[j], companions[j], p);
        }
        std::size_t j = both;
        if (wide::available() && low_only >= both + 16) {
            std::size_t const first = (both + 7) / 8 * 8;
            for (; j < first; ++j)
                high[j] = multiply_lazy(a[j], values[j], companions[j], p);
            j = low_only / 8 * 8;
            wide::multiply_by_roots(high, a, values, companions, first, j, p);
        }
        for (; j < low_only; ++j)
            high[j] = multiply_lazy(a[j], values[j], companions[j], p);
        std::fill(a + low_only, a + half, Limb { 0 });
        std::fill(high + low_only, high + half, Limb { 0 });
    }

    // Decimation in frequency: values in [0, 2 p) in natural order become the transform in bit-reversed order, in
    // [0, 2 p). The values from `filled` on are zero and need not be written.
    void forward_transform(Limb* a, std::size_t n, Roots const& roots, Limb p, std::size_t filled)
    {
        assert(n >= 4 && filled <= n && "a transform has at least four points");
        Limb const two_p = 2 * p;
        std::size_t length = n / 2;
        if (filled < n && length <= 2) {
            std::fill(a + filled, a + n, Limb { 0 });
        } else if (filled < n) {
            forward_first_stage(a, n, roots, p, filled);
            length /= 2;
        }
        // The vectors take the last three stages together, the portable loops the last two.
        bool const tail = n >= 64 && wide::available();
        for (; length > (tail ? 4 : 2); length /= 2) {
            Limb const* const values = roots.values.data() + length;
            Limb const* const companions = roots.companions.data() + length;
            for (std::size_t start = 0; start < n; start += 2 * length)
                forward_butterflies(a + start, a + start + length, values, companions, 0, length, p);
        }
        if (tail) {
            wide::forward_tail(a, n, roots.values.data(), roots.companions.data(), p);
            return;
        }
        // The last two stages in one pass over blocks of four: of their three roots (1, 1 and a fourth root of one)
        // only the fourth root needs a product.
        Factor const fourth_root { roots.values[3], roots.companions[3] };
        for (std::size_t i = 0; i < n; i += 4) {
            std::array<Limb, 4> x {};
            std::copy_n(a + i, 4, x.begin());
            Limb const y0 = reduce_once(x[0] + x[2], two_p);
            Limb const y1 = reduce_once(x[1] + x[3], two_p);
            Limb const y2 = reduce_once(x[0] - x[2] + two_p, two_p);
            Limb const y3 = multiply_lazy(x[1] - x[3] + two_p, fourth_root, p);
            a[i] = reduce_once(y0 + y1, two_p);
            a[i + 1] = reduce_once(y0 - y1 + two_p, two_p);
            a[i + 2] = reduce_once(y2 + y3, two_p);
            a[i + 3] = reduce_once(y2 - y3 + two_p, two_p);
        }
    }

    // Decimation in time with the inverse roots: bit-reversed order in [0, p) becomes n times the inverse transform
    // in natural order, in [0, 4 p).
    void inverse_transform(Limb* a, std::size_t n, Roots const& roots, Limb p)
    {
        assert(n >= 4 && "a transform has at least four points");
        Limb const two_p = 2 * p;
        // The vectors take the first three stages together, the portable loops the first two.
        bool const head = n >= 64 && wide::available();
        if (head)
            wide::inverse_head(a, n, roots.values.data(), roots.companions.data(), p);
        // The first two stages in one pass over blocks of four, as in the forward transform.
        Factor const fourth_root { roots.values[3], roots.companions[3] };
        for (std::size_t i = 0; i < (head ? 0 : n); i += 4) {
            std::array<Limb, 4> x {};
            std::copy_n(a + i, 4, x.begin());
            Limb const y0 = x[0] + x[1];
            Limb const y1 = reduce_once(x[0] - x[1] + two_p, two_p);
            Limb const y2 = x[2] + x[3];
            Limb const t = multiply_lazy(x[2] - x[3] + two_p, fourth_root, p);
            a[i] = y0 + y2;
            a[i + 1] = y1 + t;
            a[i + 2] = y0 - y2 + two_p;
            a[i + 3] = y1 - t + two_p;
        }
        for (std::size_t length = head ? 8 : 4; length < n; length *= 2) {
            Limb const* const values = roots.values.data() + length;
            Limb const* const companions = roots.companions.data() + length;
            for (std::size_t start = 0; start < n; start += 2 * length) {
                Limb* const low = a + start;
                Limb* const high = low + length;
                if (length >= 8 && wide::available()) {
                    wide::inverse_butterflies(low, high, values, companions, 0, length, p);
                    continue;
                }
                // Four butterflies at a time, as in the forward transform.
                for (std::size_t j = 0; j < length; j += 4) {
                    std::array<Limb, 4> products {};
                    for (std::size_t u = 0; u < 4; ++u)
                        products[u] = multiply_lazy(high[j + u], values[j + u], companions[j + u], p);
                    for (std::size_t u = 0; u < 4; ++u) {
                        Limb const x = reduce_once(low[j + u], two_p);
                        low[j + u] = x + products[u];
                        high[j + u] = x - products[u] + two_p;
                    }
                }
            }
        }
    }

    // Powers w^j of a primitive root of order 3 m for j below 3 m, m a power of two: the twiddle factors of the
    // step that splits a transform of 3 m points into three of m. Kept per thread for the largest m so far, whose
    // entries cost a division each; a smaller m takes every (largest m / m)-th entry of it, copied once into a table
    // of its own, so that the steps read their roots side by side (the vectors only take them so).
    struct ThirdRoots {
        std::size_t blocks = 0;
        std::vector<Limb> values;
        std::vector<Limb> companions;
    };

    ThirdRoots const& third_roots_for(std::size_t prime, std::size_t m)
    {
        thread_local std::array<ThirdRoots, 3> largest;
        thread_local std::array<std::array<ThirdRoots, max_log_length + 1>, 3> each;
        ThirdRoots& master = largest[prime];
        if (master.blocks < m) {
            Limb const p = primes[prime];
            master.blocks = m;
            master.values.assign(3 * m, 0);
            master.companions.assign(3 * m, 0);
            Factor const step = make_factor(power_mod(generators[prime], (p - 1) / (3 * m), p), p);
            Limb root = 1;
            for (std::size_t j = 0; j < 3 * m; ++j) {
                Factor const entry = make_factor(root, p);
                master.values[j] = entry.value;
                master.companions[j] = entry.companion;
                root = reduce_once(multiply_lazy(root, step, p), p);
            }
        }
        if (master.blocks == m)
            return master;
        ThirdRoots& roots = each[prime][static_cast<std::size_t>(std::countr_zero(m))];
        if (roots.blocks != m) {
            std::size_t const stride = master.blocks / m;
            roots.blocks = m;
            roots.values.resize(3 * m);
            roots.companions.resize(3 * m);
            for (std::size_t j = 0; j < 3 * m; ++j) {
                roots.values[j] = master.values[j * stride];
                roots.companions[j] = master.companions[j * stride];
            }
        }
        return roots;
    }

    Factor third_root(ThirdRoots const& roots, std::size_t index)
    {
        return { roots.values[index], roots.companions[index] };
    }

    // The first step of a forward transform of 3 m points: with w of order 3 m and u = w^m a cube root of one,
    // block r becomes w^(j r) (x0 + u^r x1 + u^(2 r) x2) at j, each block then a transform of m points whose outputs
    // are the transform's outputs r, r + 3, r + 6 ... Values in [0, 2 p) stay in [0, 2 p).
    void forward_third_step(Limb* a, std::size_t m, std::size_t prime, std::size_t filled)
    {
        Limb const p = primes[prime];
        Limb const two_p = 2 * p;
        ThirdRoots const& roots = third_roots_for(prime, m);
        assert(roots.blocks == m && "a table of the step's own length");
        Factor const cube_root = third_root(roots, m);
        auto const step = [a, m, p, two_p, &roots, cube_root](std::size_t j, Limb x0, Limb x1, Limb x2) {
            // u^2 = -1 - u, so x0 + u x1 + u^2 x2 = (x0 - x2) + u (x1 - x2) and x0 + u^2 x1 + u x2 = (x0 - x1) - u (x1
            // - x2).
            Limb const t = reduce_once(multiply_lazy(x1 - x2 + p, cube_root, p), p);
            a[j] = reduce_once(x0 + x1 + x2, two_p);
            a[j + m] = multiply_lazy(x0 - x2 + t + p, third_root(roots, j), p);
            a[j + 2 * m] = multiply_lazy(x0 - x1 - t + two_p, third_root(roots, 2 * j), p);
        };
        // The values from `filled` on are zero and are not read: past these points the third value of the step is
        // zero, past the next the second as well, and past the last all three.
        std::size_t const three = filled > 2 * m ? filled - 2 * m : 0;
        std::size_t const two = filled > m ? std::min(filled - m, m) : 0;
        std::size_t const one = std::min(filled, m);
        // The vectors take each stretch from its first multiple of eight to its last.
        bool const vectors = m >= 8 && wide::available();
        auto const stretch = [&](std::size_t begin, std::size_t end, int inputs) {
            if (vectors && end >= begin + 16) {
                std::size_t const first = (begin + 7) / 8 * 8;
                std::size_t const last = end / 8 * 8;
                for (std::size_t j = begin; j < first; ++j)
                    step(j, reduce_once(a[j], p), inputs >= 2 ? reduce_once(a[j + m], p) : 0,
                        inputs >= 3 ? reduce_once(a[j + 2 * m], p) : 0);
                wide::forward_third_step(
                    a, m, first, last, roots.values.data(), roots.companions.data(), cube_root, p, inputs);
                begin = last;
            }
            for (std::size_t j = begin; j < end; ++j)
                step(j, reduce_once(a[j], p), inputs >= 2 ? reduce_once(a[j + m], p) : 0,
                    inputs >= 3 ? reduce_once(a[j + 2 * m], p) : 0);
        };
        stretch(0, three, 3);
        stretch(three, two, 2);
        stretch(two, one, 1);
        for (std::size_t const block : { std::size_t { 0 }, m, 2 * m })
            std::fill(a + block + one, a + block + m, Limb { 0 });
    }

    // The last step of an inverse transform of 3 m points, after each block's inverse transform: x at j + t m is the
    // sum over r of u^(-t r) w^(-j r) times block r at j. Values in [0, 4 p) end in [0, 3 p).
    void inverse_third_step(Limb* a, std::size_t m, std::size_t prime)
    {
        Limb const p = primes[prime];
        Limb const two_p = 2 * p;
        ThirdRoots const& roots = third_roots_for(prime, m);
        assert(roots.blocks == m && "a table of the step's own length");
        std::size_t const order = 3 * m;
        Factor const cube_root = third_root(roots, m); // u^-1 = u^2, u^-2 = u: x1 gets u^2 u1 + u u2
        // w^-e for 0 <= e < order is entry order - e, or entry 0 for e = 0.
        auto const inverse_root = [&roots, order](std::size_t e) { return third_root(roots, e == 0 ? 0 : order - e); };
        // The vectors from the second eight points on (the first takes entry 0 for w^0).
        std::size_t const scalar = m >= 16 && wide::available() ? 8 : m;
        if (scalar < m)
            wide::inverse_third_step(
                a, m, scalar, m, roots.values.data(), roots.companions.data(), order, cube_root, p);
        for (std::size_t j = 0; j < scalar; ++j) {
            Limb const u0 = reduce_once(reduce_once(a[j], two_p), p);
            Limb const u1 = reduce_once(multiply_lazy(a[j + m], inverse_root(j), p), p);
            Limb const u2 = reduce_once(multiply_lazy(a[j + 2 * m], inverse_root(2 * j), p), p);
            // u0 + u^2 u1 + u u2 = (u0 - u1) + u (u2 - u1) and u0 + u u1 + u^2 u2 = (u0 - u2) - u (u2 - u1).
            Limb const s = reduce_once(multiply_lazy(u2 - u1 + p, cube_root, p), p);
            a[j] = u0 + u1 + u2;
            a[j + m] = u0 - u1 + s + p;
            a[j + 2 * m] = u0 - u2 - s + two_p;
        }
    }

    // x times `factor` (as `scale`) in [0, 2 p). Unscaled, two subtractions suffice: 4 p < 2^64 < 5 p.
    Limb load_limb(Limb x, Limb factor, Factor scale, Limb p)
    {
        if (factor == 1)
            return reduce_once(reduce_once(x, 4 * p), 2 * p);
        return multiply_lazy(x, scale, p);
    }

    // The limbs times `factor`, reduced into [0, 2 p).
    void load(Limb* target, Limb const* limbs, std::size_t count, Limb p, Limb factor)
    {
        Factor const scale = make_factor(factor, p);
        for (std::size_t i = 0; i < count; ++i)
            target[i] = load_limb(limbs[i], factor, scale, p);
    }

    // The chunks of `bits` bits (64 to 92) of the limbs times `factor`, reduced into [0, 2 p). A chunk spans at most
    // three limbs, and its value is its low limb plus its high part times 2^64.
    void load_chunks(Limb* target, Limb const* limbs, std::size_t count, std::size_t bits, Limb p, Limb factor)
    {
        Factor const scale = make_factor(factor, p);
        Factor const two_64 = make_factor(multiply_mod(static_cast<Limb>((Wide { 1 } << 64) % p), factor, p), p);
        Wide const mask = (Wide { 1 } << bits) - 1;
        auto const limb = [limbs, count](std::size_t i) { return i < count ? limbs[i] : Limb { 0 }; };
        std::size_t const chunks = chunk_count(count, bits);
        std::size_t k = 0;
        if (bits > 64 && wide::available()) {
            // The vectors while the sixteen limbs from the first chunk's first limb on lie within the operand.
            std::size_t const vectors = count >= 16 ? std::min(chunks, ((count - 16) * 64 / bits + 1)) / 8 * 8 : 0;
            wide::load_chunks(target, limbs, 0, vectors, bits, p, factor, scale, two_64);
            k = vectors;
        }
        for (; k < chunks; ++k) {
            std::size_t const bit = k * bits;
            std::size_t const i = bit / 64;
            unsigned const shift = bit % 64;
            Wide value = ((Wide { limb(i + 1) } << 64) | limb(i)) >> shift;
            if (shift != 0 && shift + bits > 128)
                value |= Wide { limb(i + 2) } << (128 - shift);
            value &= mask;
            Limb const low = load_limb(static_cast<Limb>(value), factor, scale, p);
            Limb const high = multiply_lazy(static_cast<Limb>(value >> 64), two_64, p);
            target[k] = reduce_once(low + high, 2 * p);
        }
    }

    // The forward transform of the limbs' chunks times `factor` modulo one prime, n points (2^k or 3 2^k).
    void forward_residues(Limb* target, Limb const* limbs, std::size_t count, std::size_t bits, std::size_t n,
        std::size_t prime, Limb factor = 1)
    {
        Limb const p = primes[prime];
        // Past the loaded values the transform's input is zero; the first stage reads only what was loaded.
        std::size_t const filled = bits == limb_bits ? count : chunk_count(count, bits);
        assert(filled <= n && "the transform holds the operand");
        if (bits == limb_bits)
            load(target, limbs, count, p, factor);
        else
            load_chunks(target, limbs, count, bits, p, factor);
        if (std::has_single_bit(n)) {
            forward_transform(target, n, roots_for(prime, n).forward, p, filled);
            return;
        }
        std::size_t const m = n / 3;
        forward_third_step(target, m, prime, filled);
        for (std::size_t block = 0; block < 3; ++block)
            forward_transform(target + block * m, m, roots_for(prime, m).forward, p, m);
    }

    // The factor that the Montgomery products (2^-64) and the inverse transform (n) leave on the residues, inverted:
    // an operand loaded with it comes out of pointwise_inverse as the exact residues.
    // Kept per thread for the last length of each prime: its inverse costs a hundred divisions, a few per cent of a
    // transform of a thousand limbs.
    Limb unscaling_factor(std::size_t n, std::size_t prime)
    {
        struct Kept {
            std::size_t n = 0;
            Limb factor = 0;
        };
        thread_local std::array<Kept, 3> kept;
        if (kept[prime].n == n)
            return kept[prime].factor;
        Limb const p = primes[prime];
        Limb const two_64 = static_cast<Limb>((Wide { 1 } << 64) % p);
        kept[prime] = { n, multiply_mod(two_64, power_mod(n % p, p - 2, p), p) };
        return kept[prime].factor;
    }

    // A square root of unscaling_factor(n, prime): a square whose operand is loaded with it comes out of
    // pointwise_inverse as the exact residues, and its pointwise step is one product instead of two. 2^64 is the square
    // of 2^32 and n is 2^k or 3 2^k; 2 and 3 have square roots modulo every prime here, w + 1/w for w of order 8 and of
    // order 12 (8 and 12 divide p - 1). Kept per thread for the last length of each prime, as unscaling_factor.
    Limb square_root_of_unscaling(std::size_t n, std::size_t prime)
    {
        struct Kept {
            std::size_t n = 0;
            Limb factor = 0;
        };
        thread_local std::array<Kept, 3> kept;
        if (kept[prime].n == n)
            return kept[prime].factor;
        Limb const p = primes[prime];
        auto const root_of = [p, prime](Limb order) {
            Limb const w = power_mod(generators[prime], (p - 1) / order, p);
            return reduce_once(w + power_mod(w, order - 1, p), p);
        };
        auto const k = static_cast<Limb>(std::countr_zero(n));
        Limb root = power_mod(2, k / 2, p);
        if (k % 2 == 1)
            root = multiply_mod(root, root_of(8), p);
        if (!std::has_single_bit(n))
            root = multiply_mod(root, root_of(12), p);
        Limb const factor = multiply_mod(Limb { 1 } << 32, power_mod(root, p - 2, p), p);
        assert(multiply_mod(factor, factor, p) == unscaling_factor(n, prime) && "a square root of the factor");
        kept[prime] = { n, factor };
        return factor;
    }

    // result (a forward transform) times the forward transform `right`, taken back: the residues of the cyclic
    // product modulo one prime, in [0, 4 p), in natural order. One of the two carries unscaling_factor(n, prime);
    // a square (`right` is `result`) carries its square root, square_root_of_unscaling(n, prime).
    void pointwise_inverse(Limb* result, Limb const* right, std::size_t n, std::size_t prime)
    {
        Limb const p = primes[prime];
        Montgomery const montgomery(p);
        std::size_t vectors = 0;
        if (wide::available()) {
            vectors = n / 8 * 8;
            wide::pointwise(result, right == result ? nullptr : right, vectors, p, montgomery.negated_inverse);
        }
        if (right == result) {
            for (std::size_t i = vectors; i < n; ++i) {
                Limb const x = reduce_once(result[i], p);
                result[i] = montgomery.multiply(x, x);
            }
        } else {
            for (std::size_t i = vectors; i < n; ++i)
                result[i] = montgomery.multiply(reduce_once(result[i], p), reduce_once(right[i], p));
        }
        if (std::has_single_bit(n)) {
            inverse_transform(result, n, roots_for(prime, n).inverse, p);
        } else {
            std::size_t const m = n / 3;
            for (std::size_t block = 0; block < 3; ++block)
                inverse_transform(result + block * m, m, roots_for(prime, m).inverse, p);
            inverse_third_step(result, m, prime);
        }
    }

    // Working space for the residues of one convolution. Up to kept_limbs it is kept per thread, so that a run of
    // products neither allocates nor faults in its pages again for each one; a convolution takes one at a time.
    class Scratch {
    public:
        explicit Scratch(std::size_t size)
        {
            if (size > kept_limbs) {
                m_owned.resize(size);
                m_data = m_owned.data();
                return;
            }
            thread_local std::vector<Limb> kept;
            if (kept.size() < size)
                kept.resize(size);
            m_data = kept.data();
        }

        [[nodiscard]] Limb* data() const { return m_data; }

    private:
        static constexpr std::size_t kept_limbs = std::size_t { 1 } << 21;

        std::vector<Limb> m_owned;
        Limb* m_data = nullptr;
    };

    // Garner's form of the Chinese remainder theorem: x = r0 + p0 (t1 + p1 t2), with t1 and t2 found modulo p1 and
    // p2, written as three limbs.
    class Garner {
    public:
        Garner()
            : m_p0_inverse_mod_p1(make_factor(power_mod(primes[0] % primes[1], primes[1] - 2, primes[1]), primes[1]))
            , m_p0p1_inverse_mod_p2(
                  make_factor(power_mod(multiply_mod(primes[0] % primes[2], primes[1] % primes[2], primes[2]),
                                  primes[2] - 2, primes[2]),
                      primes[2]))
            , m_p1_inverse_mod_p2(make_factor(power_mod(primes[1] % primes[2], primes[2] - 2, primes[2]), primes[2]))
        {
            Wide const p0p1 = Wide { primes[0] } * primes[1];
            m_p0p1_low = static_cast<Limb>(p0p1);
            m_p0p1_high = static_cast<Limb>(p0p1 >> 64);
        }

        // The coefficient whose residues, each in [0, 4 p), are r0, r1 and r2.
        std::array<Limb, 3> operator()(Limb r0, Limb r1, Limb r2) const
        {
            Limb const p0 = primes[0];
            Limb const p1 = primes[1];
            Limb const p2 = primes[2];
            Limb const t0 = reduce_once_without_branch(reduce_once_without_branch(r0, 2 * p0), p0);
            // p0 > p1 > p2 and p0 < 2 p2, so t0 lies below 2 p1 and 2 p2, and each difference below stays within
            // [0, 4 p), which the lazy products take.
            Limb const t1 = reduce_once_without_branch(
                multiply_lazy(reduce_once_without_branch(r1, 2 * p1) + 2 * p1 - t0, m_p0_inverse_mod_p1, p1), p1);
            // t2 = (r2 - t0 - t1 p0) / (p0 p1) = (r2 - t0) / (p0 p1) - t1 / p1 modulo p2: the first product does not
            // wait for t1.
            Limb const first
                = multiply_lazy(reduce_once_without_branch(r2, 2 * p2) + 2 * p2 - t0, m_p0p1_inverse_mod_p2, p2);
            Limb const second = multiply_lazy(t1, m_p1_inverse_mod_p2, p2);
            Limb const t2 = reduce_once_without_branch(reduce_once_without_branch(first - second + 2 * p2, 2 * p2), p2);

            // t0 + t1 p0 + t2 p0 p1, below 2^186.
            Wide const low = Wide { t1 } * p0 + t0 + Wide { t2 } * m_p0p1_low; // below 2^127
            Wide const high = Wide { t2 } * m_p0p1_high + static_cast<Limb>(low >> 64);
            return { static_cast<Limb>(low), static_cast<Limb>(high), static_cast<Limb>(high >> 64) };
        }

        // Eight coefficients at once, by the vectors: wide::available() must hold.
        void join_eight(
            Limb const* r0, Limb const* r1, Limb const* r2, std::array<std::array<Limb, 3>, 8>& joined) const
        {
            wide::join(r0, r1, r2, joined, m_p0_inverse_mod_p1, m_p0p1_inverse_mod_p2, m_p1_inverse_mod_p2, m_p0p1_low,
                m_p0p1_high);
        }

    private:
        Factor m_p0_inverse_mod_p1;
        Factor m_p0p1_inverse_mod_p2;
        Factor m_p1_inverse_mod_p2;
        Limb m_p0p1_low = 0;
        Limb m_p0p1_high = 0;
    };

    // The `count` coefficients whose residues lie at residues + prime * stride, as three limbs each.
    std::vector<Limb> join_residues(Limb const* residues, std::size_t stride, std::size_t count)
    {
        static Garner const garner;
        std::vector<Limb> coefficients(3 * count);
        Limb const* const r0 = residues;
        Limb const* const r1 = r0 + stride;
        Limb const* const r2 = r1 + stride;
        std::size_t k = 0;
        if (wide::available()) {
            std::array<std::array<Limb, 3>, 8> joined {};
            for (; k + 8 <= count; k += 8) {
                garner.join_eight(r0 + k, r1 + k, r2 + k, joined);
                for (std::size_t u = 0; u < 8; ++u)
                    std::copy(joined[u].begin(), joined[u].end(),
                        coefficients.begin() + static_cast<std::ptrdiff_t>(3 * (k + u)));
            }
        }
        for (; k < count; ++k) {
            std::array<Limb, 3> const coefficient = garner(r0[k], r1[k], r2[k]);
            std::copy(
                coefficient.begin(), coefficient.end(), coefficients.begin() + static_cast<std::ptrdiff_t>(3 * k));
        }
        return coefficients;
    }

    // r[0, length) = the sum of coefficient k times 2^(k bits), the coefficients joined from their residues as in
    // join_residues and added in as they come: no coefficients are kept. The sum below the next coefficient's first
    // limb is final; above it, the tops of the coefficients before (below 2^(186 - bits + 64)) and the next one shifted
    // into its first limb (below 2^(186 + 63)) stay below 2^256, four limbs.
    void join_into(
        Limb* r, std::size_t length, Limb const* residues, std::size_t stride, std::size_t count, std::size_t bits)
    {
        assert(bits >= 64 && bits <= 128 && count >= 1 && "a chunk holds one to two limbs");
        static Garner const garner;
        Limb const* const r0 = residues;
        Limb const* const r1 = r0 + stride;
        Limb const* const r2 = r1 + stride;
        // Limbs [written, written + 4) of the result.
        Limb s0 = 0;
        Limb s1 = 0;
        Limb s2 = 0;
        Limb s3 = 0;
        std::size_t written = 0;
        // The coefficients are joined eight at a time before they are added, so that their products overlap, by the
        // vectors where they are there.
        constexpr std::size_t block = 8;
        bool const vectors = wide::available();
        std::array<std::array<Limb, 3>, block> joined {};
        for (std::size_t start = 0; start < count; start += block) {
            std::size_t const in_block = std::min(block, count - start);
            if (vectors && in_block == block) {
                garner.join_eight(r0 + start, r1 + start, r2 + start, joined);
            } else {
                for (std::size_t u = 0; u < in_block; ++u)
                    joined[u] = garner(r0[start + u], r1[start + u], r2[start + u]);
            }
            for (std::size_t u = 0; u < in_block; ++u) {
                std::size_t const bit = (start + u) * bits;
                std::size_t const first = bit / 64;
                unsigned const shift = bit % 64;
                // One or two limbs are final from the second coefficient on (none before the first). Both are
                // written; where only one is final, the second is written again later.
                std::size_t const advance = first - written;
                if (advance != 0) {
                    assert(advance <= 2 && written < length && "the sum fits in its limbs");
                    r[written] = s0;
                    if (written + 1 < length)
                        r[written + 1] = s1;
                    bool const two = advance == 2;
                    s0 = two ? s2 : s1;
                    s1 = two ? s3 : s2;
                    s2 = two ? 0 : s3;
                    s3 = 0;
                    written = first;
                }
                std::array<Limb, 3> const& c = joined[u];
                // c >> (64 - shift) without a shift by 64 when shift is 0.
                auto const spill = [shift](Limb x) { return (x >> 1) >> (63 - shift); };
                Wide sum = Wide { s0 } + (c[0] << shift);
                s0 = static_cast<Limb>(sum);
                sum = Wide { s1 } + ((c[1] << shift) | spill(c[0])) + static_cast<Limb>(sum >> 64);
                s1 = static_cast<Limb>(sum);
                sum = Wide { s2 } + ((c[2] << shift) | spill(c[1])) + static_cast<Limb>(sum >> 64);
                s2 = static_cast<Limb>(sum);
                sum = Wide { s3 } + spill(c[2]) + static_cast<Limb>(sum >> 64);
                s3 = static_cast<Limb>(sum);
                assert(static_cast<Limb>(sum >> 64) == 0 && "the running sum stays within four limbs");
            }
        }
        assert(written <= length && "the sum fits in its limbs");
        std::array<Limb, 4> const top { s0, s1, s2, s3 };
        for (std::size_t j = 0; j < 4; ++j) {
            if (written + j < length)
                r[written + j] = top[j];
            else
                assert(top[j] == 0 && "the sum fits in its limbs");
        }
        if (written + 4 < length)
            std::fill(r + written + 4, r + length, Limb { 0 });
    }

} // namespace

bool vector_loops()
{
    return kernels::has_avx512;
}

void set_portable_loops(bool portable)
{
    wide::portable() = portable;
}

std::size_t length_for(std::size_t count)
{
    // At least four points: the transforms take their last (or first) two stages together.
    std::size_t const power = std::max<std::size_t>(std::bit_ceil(count), 4);
    assert(std::countr_zero(power) <= static_cast<int>(max_log_length) && "within the longest transform");
    // 3 2^k points where they suffice: up to a quarter less work than the next power of two.
    if (power >= 16 && count <= power / 4 * 3)
        return power / 4 * 3;
    return power;
}

std::size_t chunk_bits(std::size_t shorter_limbs)
{
    // A coefficient sums fewer than 2^bit_width(chunks) products below 2^(2 bits) each. The bound is taken from the
    // chunk count, not the limb count: about a quarter fewer, which buys a bit at the lengths just past 3 2^k points
    // (4096 and 8192 limbs take 85-bit chunks by the limb count and transforms of a third more points than 86 bits).
    std::size_t bits = 92;
    while (static_cast<std::size_t>(std::bit_width(chunk_count(shorter_limbs, bits))) + 2 * bits > 185)
        --bits;
    return bits;
}

std::size_t chunk_count(std::size_t limbs, std::size_t bits)
{
    return (limbs * 64 + bits - 1) / bits;
}

Operand::Operand(Limb const* limbs, std::size_t limb_count, std::size_t length, std::size_t bits)
    : m_count(chunk_count(limb_count, bits))
    , m_length(length)
    , m_bits(bits)
    , m_residues(3 * length)
{
    assert(m_count >= 1 && m_count <= length && length_for(length) == length && "a transform holds its operand");
    for (std::size_t prime = 0; prime < 3; ++prime)
        forward_residues(m_residues.data() + prime * length, limbs, limb_count, bits, length, prime);
}

namespace {

    // The residues of a * b with b's transforms prepared, handed to `join` with their stride and count.
    template<typename Join> auto convolve(Limb const* a, std::size_t an, Operand const& b, Join join)
    {
        std::size_t const n = b.length();
        std::size_t const count = chunk_count(an, b.bits()) + b.count() - 1;
        assert(an >= 1 && count <= n && "the product fits in the transform without wrapping around");
        Scratch const residues(3 * n);
        for (std::size_t prime = 0; prime < 3; ++prime) {
            Limb* const result = residues.data() + prime * n;
            forward_residues(result, a, an, b.bits(), n, prime, unscaling_factor(n, prime));
            pointwise_inverse(result, b.residues(prime), n, prime);
        }
        return join(residues.data(), n, count);
    }

} // namespace

std::vector<Limb> convolution(Limb const* a, std::size_t an, Operand const& b)
{
    return convolve(a, an, b, join_residues);
}

void multiply_chunks(Limb* r, std::size_t length, Limb const* a, std::size_t an, Operand const& b)
{
    convolve(a, an, b, [r, length, &b](Limb const* residues, std::size_t stride, std::size_t count) {
        join_into(r, length, residues, stride, count, b.bits());
    });
}

namespace {

    // The work of a transform of n points: a pass over its points per stage of two, about three for its step of three
    // (as piece_transform_length in karatsuba.hpp counts it).
    std::size_t transform_work(std::size_t n)
    {
        return n * (static_cast<std::size_t>(std::countr_zero(n)) + (std::has_single_bit(n) ? 0 : 3));
    }

    // The residues of the cyclic convolution of a and b at n points, per prime at residues + prime * n, in [0, 4 p);
    // `other` is n limbs of room for b's transform (unused for a square).
    void cyclic_residues(Limb* residues, Limb* other, Limb const* a, std::size_t an, Limb const* b, std::size_t bn,
        std::size_t bits, std::size_t n)
    {
        bool const square = a == b && an == bn;
        for (std::size_t prime = 0; prime < 3; ++prime) {
            Limb* const result = residues + prime * n;
            forward_residues(result, a, an, bits, n, prime,
                square ? square_root_of_unscaling(n, prime) : unscaling_factor(n, prime));
            if (!square)
                forward_residues(other, b, bn, bits, n, prime);
            pointwise_inverse(result, square ? result : other, n, prime);
        }
    }

    // The transform length below n (2^k or 3 2^k), or 0.
    std::size_t shorter_length(std::size_t n)
    {
        std::size_t const shorter = std::has_single_bit(n) ? n / 4 * 3 : n / 3 * 2;
        return shorter >= 4 && length_for(shorter) == shorter ? shorter : 0;
    }

} // namespace

namespace {

    // When the coefficients pass a transform length by a little, the cyclic convolution at that shorter length folds
    // the top `wrapped` coefficients onto the lowest ones; those lowest come from the low chunks alone, so a small
    // transform of them (long enough not to fold) gives them, and the difference gives the top ones.
    struct Fold {
        std::size_t n; // the transform length that holds every coefficient
        std::size_t shorter; // the shorter length they fold onto, when they do
        std::size_t wrapped; // the coefficients past it
        std::size_t low_length; // the small transform of the low chunks
        bool fold;
    };

    Fold fold_for(std::size_t a_chunks, std::size_t b_chunks)
    {
        std::size_t const count = a_chunks + b_chunks - 1;
        Fold f {};
        f.n = length_for(count);
        f.shorter = shorter_length(f.n);
        f.wrapped = f.shorter > 0 ? count - f.shorter : 0;
        f.low_length = f.wrapped > 0 ? length_for(2 * f.wrapped + 1) : 0;
        // Up to 2048 points a fold must count 15 per cent less work: there the small transform, its step of three
        // and the restoring of the top coefficients cost more than their passes. Timed side by side, the longer
        // transform took a quarter off products of 272 to 576 limbs and a tenth to a quarter off squares of 544 to
        // 1152, whose folds counted 0.86 to 0.99 of its work; at 4096 points they ran level, at 8192 the fold won.
        std::size_t const percent = f.n <= 2048 ? 85 : 100;
        f.fold = f.shorter >= std::max(a_chunks, b_chunks)
            && 100 * (transform_work(f.shorter) + transform_work(f.low_length)) < percent * transform_work(f.n);
        return f;
    }

} // namespace

std::size_t points_for(std::size_t a_chunks, std::size_t b_chunks)
{
    Fold const f = fold_for(a_chunks, b_chunks);
    return f.fold ? f.shorter + f.low_length : f.n;
}

namespace {

    // The residues of a * b in chunks of `bits` bits, handed to `join` with their stride and count.
    template<typename Join>
    auto convolve(Limb const* a, std::size_t an, Limb const* b, std::size_t bn, std::size_t bits, Join join)
    {
        assert(an >= 1 && bn >= 1 && "a convolution of two non-empty sequences");
        std::size_t const a_chunks = chunk_count(an, bits);
        std::size_t const b_chunks = chunk_count(bn, bits);
        std::size_t const count = a_chunks + b_chunks - 1;
        bool const square = a == b && an == bn;
        std::size_t const operands = square ? 3 : 4;

        Fold const folding = fold_for(a_chunks, b_chunks);
        std::size_t const n = folding.n;
        std::size_t const shorter = folding.shorter;
        std::size_t const wrapped = folding.wrapped;
        std::size_t const low_length = folding.low_length;
        // The low `wrapped` chunks lie within these limbs; one more, partial, chunk of them touches only coefficients
        // from `wrapped` on.
        std::size_t const low_limbs = (wrapped * bits + 63) / 64;
        if (!folding.fold) {
            // The three primes' residues, then room for b's transform.
            Scratch const residues(operands * n);
            cyclic_residues(residues.data(), residues.data() + 3 * n, a, an, b, bn, bits, n);
            return join(residues.data(), n, count);
        }

        // The folded residues, the low ones, and then the coefficients' residues in order, count per prime.
        Scratch const room(operands * shorter + operands * low_length + 3 * count);
        Limb* const folded = room.data();
        Limb* const low = folded + operands * shorter;
        Limb* const joined = low + operands * low_length;
        cyclic_residues(folded, folded + 3 * shorter, a, an, b, bn, bits, shorter);
        cyclic_residues(
            low, low + 3 * low_length, a, std::min(an, low_limbs), b, std::min(bn, low_limbs), bits, low_length);
        for (std::size_t prime = 0; prime < 3; ++prime) {
            Limb const p = primes[prime];
            Limb const* const wide = folded + prime * shorter;
            Limb const* const narrow = low + prime * low_length;
            Limb* const target = joined + prime * count;
            std::copy(narrow, narrow + wrapped, target);
            std::copy(wide + wrapped, wide + shorter, target + wrapped);
            for (std::size_t k = 0; k < wrapped; ++k) {
                Limb const sum = reduce_once(reduce_once(wide[k], 2 * p), p);
                Limb const part = reduce_once(reduce_once(narrow[k], 2 * p), p);
                target[shorter + k] = sum - part + p;
            }
        }
        return join(joined, count, count);
    }

} // namespace

std::vector<Limb> convolution(Limb const* a, std::size_t an, Limb const* b, std::size_t bn, std::size_t bits)
{
    return convolve(a, an, b, bn, bits, join_residues);
}

void multiply_chunks(
    Limb* r, std::size_t length, Limb const* a, std::size_t an, Limb const* b, std::size_t bn, std::size_t bits)
{
    convolve(a, an, b, bn, bits, [r, length, bits](Limb const* residues, std::size_t stride, std::size_t count) {
        join_into(r, length, residues, stride, count, bits);
    });
}

} // namespace vela_core::number::natural::transform
