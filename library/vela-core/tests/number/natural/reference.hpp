/*
 * Schoolbook routines over vectors of 64-bit limbs, least significant limb first. Zero is the
 * empty vector, and results are trimmed of top zero limbs, so equal numbers compare equal as
 * vectors. A test can build operands, compute the expected value here and compare it with a
 * Natural through limbs_of or decimal.
 */
#pragma once

// Slow, obviously correct arithmetic on limb vectors, and random operands, for checking the fast paths.

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vela_core::number::natural::reference {

// Random limbs; `dense` fills every limb with ones, which makes every carry run as far as it can.
enum class Pattern {
    Random,
    Dense,
};

inline std::vector<Limb> random_limbs(std::mt19937_64& random, std::size_t count, Pattern pattern = Pattern::Random)
{
    std::vector<Limb> limbs(count);
    for (auto& limb : limbs)
        limb = pattern == Pattern::Dense ? ~Limb { 0 } : random();
    // A nonzero top limb keeps the number exactly `count` limbs long after trimming.
    if (!limbs.empty() && limbs.back() == 0)
        limbs.back() = 1;
    return limbs;
}

inline void trim(std::vector<Limb>& limbs)
{
    while (!limbs.empty() && limbs.back() == 0)
        limbs.pop_back();
}

inline std::vector<Limb> multiply(std::vector<Limb> const& a, std::vector<Limb> const& b)
{
    std::vector<Limb> result(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        Wide carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // Cannot overflow 128 bits: (2^64-1)^2 plus two more terms of 2^64-1 is exactly
            // 2^128-1.
            Wide const sum = Wide { a[i] } * b[j] + result[i + j] + carry;
            result[i + j] = static_cast<Limb>(sum);
            carry = sum >> 64;
        }
        // Plain assignment is enough, because earlier rows reached no higher than index i +
        // b.size() - 1.
        result[i + b.size()] = static_cast<Limb>(carry);
    }
    trim(result);
    return result;
}

inline std::vector<Limb> add(std::vector<Limb> const& a, std::vector<Limb> const& b)
{
    std::vector<Limb> result(std::max(a.size(), b.size()) + 1, 0);
    Wide carry = 0;
    // Stops short of the last limb, which is kept for the final carry.
    for (std::size_t i = 0; i + 1 < result.size(); ++i) {
        Wide const sum = Wide { i < a.size() ? a[i] : 0 } + (i < b.size() ? b[i] : 0) + carry;
        result[i] = static_cast<Limb>(sum);
        carry = sum >> 64;
    }
    result.back() = static_cast<Limb>(carry);
    trim(result);
    return result;
}

// The decimal text by repeated division by ten.
inline std::string decimal(std::vector<Limb> limbs)
{
    trim(limbs);
    if (limbs.empty())
        return "0";
    std::string digits;
    while (!limbs.empty()) {
        Wide remainder = 0;
        for (std::size_t i = limbs.size(); i > 0; --i) {
            // The remainder is below 10, so the quotient always fits in one limb.
            Wide const current = (remainder << 64) | limbs[i - 1];
            limbs[i - 1] = static_cast<Limb>(current / 10);
            remainder = current % 10;
        }
        digits.push_back(static_cast<char>('0' + static_cast<int>(remainder)));
        // Dropping emptied top limbs is what ends the loop; 42 yields '2', then '4', hence the
        // reversal below.
        trim(limbs);
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// The limbs of `value`, whatever its form, without top zeros.
inline std::vector<Limb> limbs_of(Natural const& value)
{
    std::vector<Limb> limbs;
    if (value.is_small()) {
        limbs = { static_cast<Limb>(value.small_value()), static_cast<Limb>(value.small_value() >> 64) };
    } else {
        limbs.assign(value.limbs().begin(), value.limbs().end());
    }
    trim(limbs);
    return limbs;
}

} // namespace vela_core::number::natural::reference
