#pragma once

// Exact convolution of limb sequences by number-theoretic transforms modulo three primes below 2^62, joined by the
// Chinese remainder theorem. A coefficient of the convolution of two sequences of 64-bit values is below
// count * 2^128, which the product of the three primes (about 2^186) holds for any count up to 2^32.

#include <cstddef>
#include <vector>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural::transform {

// The longest transform: 2^32 coefficients (or 3 2^32); the primes have 3 2^32 as a factor of p - 1.
constexpr std::size_t max_log_length = 32;

// The number of points of the transform for a convolution of `count` coefficients: the least 2^k or 3 2^k (k >= 1)
// that holds them.
std::size_t length_for(std::size_t count);

// The an + bn - 1 coefficients of a * b as polynomials in their limbs, each as three limbs (least significant
// first): coefficient k at [3 k, 3 k + 3). a and b may be the same sequence, which saves one transform.
std::vector<Limb> convolution(Limb const* a, std::size_t an, Limb const* b, std::size_t bn);

// The transforms of one operand, kept to multiply several operands by it: each product then takes two transforms per
// prime instead of three.
class Operand {
public:
    // The transforms of `count` limbs at `length` points, a length that `length_for` gives, at least `count`.
    Operand(Limb const* limbs, std::size_t count, std::size_t length);

    [[nodiscard]] std::size_t count() const { return m_count; }
    [[nodiscard]] std::size_t length() const { return m_length; }

private:
    friend std::vector<Limb> convolution(Limb const* a, std::size_t an, Operand const& b);

    std::size_t m_count;
    std::size_t m_length;
    std::vector<Limb> m_residues; // three transforms of `length` points, one per prime
};

// As above, with b's transforms prepared; an + b.count() - 1 must not exceed b.length().
std::vector<Limb> convolution(Limb const* a, std::size_t an, Operand const& b);

} // namespace vela_core::number::natural::transform
