#pragma once

// Toom-Cook multiplication for operands of equal length in base 2^64: in three pieces, five products of a third of the
// length instead of the nine of the schoolbook split (Karatsuba takes three of half the length); in four pieces, seven
// products of a quarter of the length; in six pieces, eleven products of a sixth; in eight, fifteen of an eighth.

#include <vela_core/number/natural.hpp>

#include <cstddef>

namespace vela_core::number::natural::toom3 {

// r[0, 2n) = a[0, n) * b[0, n) for n >= 5. The five products go to Karatsuba, or back to
// karatsuba::multiply from Toom-3's own length on.
void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n);

// r[0, 2n) = a[0, n)^2 for n >= 5: as multiply, with five squares.
void square(Limb* r, Limb const* a, std::size_t n);

} // namespace vela_core::number::natural::toom3

namespace vela_core::number::natural::toom4 {

// r[0, 2n) = a[0, n) * b[0, n) for n >= 16. The seven products go back to karatsuba::multiply.
void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n);

// r[0, 2n) = a[0, n)^2 for n >= 16: as multiply, with seven squares.
void square(Limb* r, Limb const* a, std::size_t n);

} // namespace vela_core::number::natural::toom4

namespace vela_core::number::natural::toom6 {

// r[0, 2n) = a[0, n) * b[0, n) for n >= 36. The eleven products go back to karatsuba::multiply.
void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n);

// r[0, 2n) = a[0, n)^2 for n >= 36: as multiply, with eleven squares.
void square(Limb* r, Limb const* a, std::size_t n);

} // namespace vela_core::number::natural::toom6

namespace vela_core::number::natural::toom8 {

// r[0, 2n) = a[0, n) * b[0, n) for n >= 57. The fifteen products go back to karatsuba::multiply.
void multiply(Limb* r, Limb const* a, Limb const* b, std::size_t n);

// r[0, 2n) = a[0, n)^2 for n >= 57: as multiply, with fifteen squares.
void square(Limb* r, Limb const* a, std::size_t n);

} // namespace vela_core::number::natural::toom8
