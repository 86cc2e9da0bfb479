#pragma once

#include <vela_core/number/outcome.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vela_core::number::natural {

/// One digit of the large form: 64 bits, least significant limb first.
using Limb = std::uint64_t;

/// The small form: one unsigned 128-bit value.
__extension__ typedef unsigned __int128 Wide;

/// An unsigned integer of any size, held either as one 128-bit value (small form) or as a vector of 64-bit limbs
/// (large form). Every operation accepts either form for either operand; a large value may carry zero limbs at the top
/// or hold a value below 2^128, which changes nothing in its numeric value.
class Natural {
public:
    /// Zero, in the small form.
    Natural() = default;

    /// The value in the small form.
    explicit Natural(Wide value)
        : m_value(value)
    {
    }

    /// The value of the limbs, least significant first, in the large form.
    [[nodiscard]] static Natural from_limbs(std::vector<Limb> limbs);

    /// Whether the value is held in the small form.
    [[nodiscard]] bool is_small() const { return m_value.index() == 0; }

    /// The small form's value; asserts that the value is in the small form.
    [[nodiscard]] Wide small_value() const;

    /// The large form's limbs; asserts that the value is in the large form.
    [[nodiscard]] std::span<Limb const> limbs() const;

    /// The product of the two values. Neither operand is copied when both are large; when one is small, a large
    /// operand passed as an rvalue gives its limbs to the product instead of having them copied.
    [[nodiscard]] static Natural mul(Natural const& left, Natural const& right);
    [[nodiscard]] static Natural mul(Natural&& left, Natural const& right);
    [[nodiscard]] static Natural mul(Natural const& left, Natural&& right);
    [[nodiscard]] static Natural mul(Natural&& left, Natural&& right);

    /// The sum of the two values.
    [[nodiscard]] static Natural add(Natural left, Natural const& right);

    /// Left minus right; fails with `overflow_message` when right is larger than left.
    [[nodiscard]] static Outcome<Natural> sub(Natural left, Natural const& right);

    /// The value times 2 to the power of `bits`.
    [[nodiscard]] static Natural shl(Natural value, std::size_t bits);

    /// The decimal text of the value, without leading zeros ("0" for zero).
    [[nodiscard]] std::string fmt() const;

    /// Numeric equality, whatever the forms of the two values.
    friend bool operator==(Natural const& left, Natural const& right);

private:
    std::variant<Wide, std::vector<Limb>> m_value;
};

/// The largest arguments of `factorial` and, odd and even, of `double_factorial`: the range the cell offers.
inline constexpr std::uint32_t largest_factorial_argument = 87381;
inline constexpr std::uint32_t largest_odd_double_factorial_argument = 131069;
inline constexpr std::uint32_t largest_even_double_factorial_argument = 174762;

/// n!, exactly. Fails with `overflow_message` for n above `largest_factorial_argument` (the bound of the double
/// factorial's even arguments is twice it).
[[nodiscard]] Outcome<Natural> factorial(std::uint32_t n);

/// n!! (n times n - 2 times n - 4 ... down to 1 or 2; 0!! and 1!! are 1), exactly. Fails with `overflow_message` for
/// odd n above `largest_odd_double_factorial_argument` and even n above `largest_even_double_factorial_argument`.
[[nodiscard]] Outcome<Natural> double_factorial(std::uint32_t n);

/// The product of the values, multiplied in a balanced tree; asserts that there is at least one value.
[[nodiscard]] Natural product(std::vector<Natural> values);

} // namespace vela_core::number::natural
