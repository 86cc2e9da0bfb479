#pragma once

// Exact convolution of limb sequences by number-theoretic transforms modulo three primes below 2^62, joined by the
// Chinese remainder theorem. A coefficient of the convolution of two sequences of 64-bit values is below
// count * 2^128, which the product of the three primes (about 2^186) holds for any count up to 2^32.

#include <vela_core/number/natural.hpp>

#include <cstddef>
#include <vector>

namespace vela_core::number::natural::transform {

// The longest transform: 2^32 coefficients (or 3 2^32); the primes have 3 2^32 as a factor of p - 1.
constexpr std::size_t max_log_length = 32;

// The number of points of the transform for a convolution of `count` coefficients: the least 2^k (k >= 2) or 3 2^k
// (k >= 2) that holds them.
std::size_t length_for(std::size_t count);

// A transform's coefficients need not be limbs: a binary value may be cut into chunks of more bits, up to what the
// primes hold, which shortens the transform. With 64 bits a chunk is a limb of any radix.
constexpr std::size_t limb_bits = 64;

// The widest chunks for a product whose shorter operand has `shorter_limbs` limbs: a coefficient sums fewer than
// 2^bit_width(c) products of two chunks, for c chunks of the shorter operand, which stays below 2^185 and so below the
// product of the primes.
std::size_t chunk_bits(std::size_t shorter_limbs);

// The number of chunks of `bits` bits that hold `limbs` limbs.
std::size_t chunk_count(std::size_t limbs, std::size_t bits);

// The points that convolution transforms for a * b of a_chunks and b_chunks chunks: the length that holds their
// coefficients, or the shorter one they fold onto and the small transform of their low chunks.
std::size_t points_for(std::size_t a_chunks, std::size_t b_chunks);

// The ca + cb - 1 coefficients of a * b as polynomials in their chunks of `bits` bits (ca and cb chunks), each as
// three limbs (least significant first): coefficient k at [3 k, 3 k + 3). a and b may be the same sequence, which
// saves one transform.
std::vector<Limb> convolution(
    Limb const* a, std::size_t an, Limb const* b, std::size_t bn, std::size_t bits = limb_bits);

// r[0, length) = a * b by the convolution of their chunks of `bits` bits (at least 64), the coefficients carried into
// the limbs as they are joined; the product must fit in `length` limbs. a and b may be the same sequence.
void multiply_chunks(
    Limb* r, std::size_t length, Limb const* a, std::size_t an, Limb const* b, std::size_t bn, std::size_t bits);

// Whether the transforms (their butterflies, steps of three and pointwise products) and the join of their residues
// take the processor's 512-bit vectors, eight 64-bit lanes at a time, where the portable loops take one to four limbs.
bool vector_loops();

// Sends the calling thread's transforms through the portable loops even where the vectors are there (or back, with
// false), so that the two can be compared; both give the same coefficients, limb for limb.
void set_portable_loops(bool portable);

// The transforms of one operand, kept to multiply several operands by it: each product then takes two transforms per
// prime instead of three.
class Operand {
public:
    // The transforms of `limb_count` limbs cut into chunks of `bits` bits at `length` points, a length that
    // `length_for` gives, at least the number of chunks.
    Operand(Limb const* limbs, std::size_t limb_count, std::size_t length, std::size_t bits = limb_bits);

    // The number of chunks.
    [[nodiscard]] std::size_t count() const { return m_count; }
    [[nodiscard]] std::size_t length() const { return m_length; }
    [[nodiscard]] std::size_t bits() const { return m_bits; }

    // The transform modulo prime `prime` (0 to 2).
    [[nodiscard]] Limb const* residues(std::size_t prime) const { return m_residues.data() + prime * m_length; }

private:
    std::size_t m_count;
    std::size_t m_length;
    std::size_t m_bits;
    std::vector<Limb> m_residues; // three transforms of `length` points, one per prime
};

// As above, with b's transforms prepared, a cut into chunks of b.bits() bits; the number of coefficients must not
// exceed b.length().
std::vector<Limb> convolution(Limb const* a, std::size_t an, Operand const& b);

// r[0, length) = a * b with b's transforms prepared, a cut into chunks of b.bits() bits, as multiply_chunks.
void multiply_chunks(Limb* r, std::size_t length, Limb const* a, std::size_t an, Operand const& b);

} // namespace vela_core::number::natural::transform
