#pragma once

// Limb-level arithmetic behind `Natural`: base 2^64, least significant limb first.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <vector>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural {

// Carry arithmetic of base 2^64, the radix policy of karatsuba::multiply.
struct BinaryRadix {
    // Below this operand length (in limbs) the schoolbook method is faster; measured with bench/natural_bench.cpp
    // on x86-64, where the two methods run level between 12 and 32 limbs.
    static constexpr std::size_t karatsuba_threshold = 16;
    // From here on the transform beats Toom-3; measured with bench/natural_bench.cpp.
    static constexpr std::size_t transform_threshold = 1024;
    // Toom-3 from here to the transform threshold, where a transform would be twice as long as the product needs
    // for lengths just past a power of two; measured with bench/natural_bench.cpp.
    static constexpr bool has_toom3 = true;
    static constexpr std::size_t toom3_threshold = 384;

    static Limb add_n(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        Limb carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide const sum = Wide { a[i] } + b[i] + carry;
            r[i] = static_cast<Limb>(sum);
            carry = static_cast<Limb>(sum >> 64);
        }
        return carry;
    }

    static Limb sub_n(Limb* r, Limb const* a, Limb const* b, std::size_t n)
    {
        Limb borrow = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide const difference = Wide { a[i] } - b[i] - borrow;
            r[i] = static_cast<Limb>(difference);
            borrow = static_cast<Limb>(difference >> 64) & 1;
        }
        return borrow;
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

    // r[0, n) = a[0, n) * factor; returns the carry limb.
    static Limb mul_1(Limb* r, Limb const* a, std::size_t n, Limb factor)
    {
        Limb carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide const p = Wide { a[i] } * factor + carry;
            r[i] = static_cast<Limb>(p);
            carry = static_cast<Limb>(p >> 64);
        }
        return carry;
    }

    // r[0, n) += a[0, n) * factor; returns the carry limb. (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1 cannot overflow.
    static Limb addmul_1(Limb* r, Limb const* a, std::size_t n, Limb factor)
    {
        Limb carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide const p = Wide { a[i] } * factor + r[i] + carry;
            r[i] = static_cast<Limb>(p);
            carry = static_cast<Limb>(p >> 64);
        }
        return carry;
    }

    // Column by column: the products of a column are summed in three limbs, and nothing is stored until the column
    // is complete.
    static void mul_basecase(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn)
    {
        Wide low = 0;
        Limb high = 0;
        for (std::size_t column = 0; column + 1 < an + bn; ++column) {
            std::size_t const first = column >= bn ? column - (bn - 1) : 0;
            std::size_t const last = std::min(column, an - 1);
            for (std::size_t i = first; i <= last; ++i) {
                Wide const product = Wide { a[i] } * b[column - i];
                low += product;
                high += low < product ? 1 : 0;
            }
            r[column] = static_cast<Limb>(low);
            low = (low >> 64) | (Wide { high } << 64);
            high = 0;
        }
        r[an + bn - 1] = static_cast<Limb>(low);
    }

    static void sqr_basecase(Limb* r, Limb const* a, std::size_t n) { mul_basecase(r, a, n, a, n); }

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
