#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural {

namespace {

    // n! for n = 0 to 34; 34! is the largest factorial below 2^128.
    constexpr std::array<Wide, 35> factorials = [] {
        std::array<Wide, 35> table {};
        table[0] = 1;
        for (std::size_t n = 1; n < table.size(); ++n)
            table[n] = table[n - 1] * n;
        return table;
    }();

    // n!! for n = 0 to 56; 56!! is the largest double factorial below 2^128.
    constexpr std::array<Wide, 57> double_factorials = [] {
        std::array<Wide, 57> table {};
        table[0] = 1;
        table[1] = 1;
        for (std::size_t n = 2; n < table.size(); ++n)
            table[n] = table[n - 2] * n;
        return table;
    }();

    constexpr std::uint64_t largest_pair_product = std::numeric_limits<std::uint32_t>::max();

    // The leaves of a product: each is a pair of factors whose product must fit in 32 bits. The bound is part of what
    // the functions compute: past it there is no result.
    bool pair_fits(std::uint64_t left, std::uint64_t right)
    {
        return left * right <= largest_pair_product;
    }

    // The odd numbers from `first` to `last` (both odd, first <= last), paired from the outside in so that each pair
    // has the sum first + last; the middle number of an odd count goes first, on its own. Empty when a pair exceeds 32
    // bits.
    std::optional<std::vector<Natural>> odd_range_pairs(std::uint64_t first, std::uint64_t last)
    {
        std::uint64_t const sum = first + last;
        std::uint64_t const count = (last - first) / 2 + 1;
        std::uint64_t const pair_count = count / 2;
        if (pair_count > 0) {
            // Pair products grow towards the middle: the innermost pair is the largest.
            std::uint64_t const innermost = first + 2 * (pair_count - 1);
            if (!pair_fits(innermost, sum - innermost))
                return std::nullopt;
        }
        std::vector<Natural> factors;
        factors.reserve(pair_count + 1);
        if (count % 2 == 1)
            factors.emplace_back(Wide { sum / 2 });
        for (std::uint64_t j = 0, left = first; j < pair_count; ++j, left += 2)
            factors.emplace_back(Wide { left * (sum - left) });
        return factors;
    }

    std::uint64_t largest_odd_not_above(std::uint64_t value)
    {
        return (value & 1) != 0 ? value : value - 1;
    }

} // namespace

namespace {

    // A leaf of the product tree grows to this many limbs before the next one starts: up to here multiplying a limb
    // sequence by one limb at a time costs less than a tree of small products. Measured with bench/natural_bench.cpp.
    constexpr std::size_t leaf_limbs = 32;

    // Multiplies runs of consecutive small values into leaves of about leaf_limbs limbs. Factors are first combined
    // into one limb while their product fits, so that each pass over the leaf multiplies by a whole limb. A large
    // value is a leaf of its own.
    class LeafBuilder {
    public:
        void add(Natural value)
        {
            if (!value.is_small()) {
                m_leaves.push_back(std::move(value));
                return;
            }
            Wide const factor = value.small_value();
            if ((factor >> 64) != 0) {
                flush_factor();
                multiply_leaf(factor);
                return;
            }
            Wide const combined = Wide { m_factor } * static_cast<Limb>(factor);
            if ((combined >> 64) == 0) {
                m_factor = static_cast<Limb>(combined);
                return;
            }
            flush_factor();
            m_factor = static_cast<Limb>(factor);
        }

        std::vector<Natural> finish()
        {
            flush_factor();
            if (!m_leaf.empty())
                m_leaves.push_back(normalized(std::move(m_leaf)));
            m_leaf.clear();
            return std::move(m_leaves);
        }

    private:
        void flush_factor()
        {
            if (m_factor != 1)
                multiply_leaf(m_factor);
            m_factor = 1;
        }

        void multiply_leaf(Wide factor)
        {
            if (m_leaf.empty()) {
                m_leaf = small_to_limbs(factor);
                if (m_leaf.empty())
                    m_leaf.push_back(0); // a zero factor keeps the product at zero
                return;
            }
            if ((factor >> 64) == 0)
                mul_limbs_u64(m_leaf, static_cast<Limb>(factor));
            else
                mul_limbs_u128(m_leaf, factor);
            if (m_leaf.size() >= leaf_limbs) {
                m_leaves.push_back(normalized(std::move(m_leaf)));
                m_leaf.clear();
            }
        }

        std::vector<Natural> m_leaves;
        std::vector<Limb> m_leaf;
        Limb m_factor = 1;
    };

} // namespace

Natural product(std::vector<Natural> values)
{
    assert(!values.empty() && "a product of no values");
    LeafBuilder leaves;
    for (auto& value : values)
        leaves.add(std::move(value));
    values = leaves.finish();
    if (values.empty())
        return Natural(Wide { 1 });
    // First with last, second with second to last: operands of similar size meet, and an unpaired middle value moves
    // to the front so that it meets the largest product of the next round.
    while (values.size() > 1) {
        std::size_t const count = values.size();
        std::size_t const kept = (count + 1) / 2;
        for (std::size_t j = 0; j < count - kept; ++j)
            values[j] = Natural::mul(std::move(values[j]), std::move(values[count - 1 - j]));
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(kept), values.end());
        if (count % 2 == 1 && kept > 1)
            std::rotate(values.begin(), values.end() - 1, values.end());
    }
    return std::move(values.front());
}

Outcome<Natural> factorial(std::uint32_t n)
{
    if (n < factorials.size())
        return Natural(factorials[n]);

    // n! = 2^s times the product over k of the odd numbers up to n / 2^k. Walking k downwards, the odd numbers up to
    // n / 2^k extend those of the level above, so one running product serves every level.
    int const top_bit = std::bit_width(n) - 1;
    std::size_t const power_of_two = n - static_cast<std::size_t>(std::popcount(n));

    // Every level's pairs are checked before any multiplication, so an argument past the bound fails at once.
    std::vector<std::vector<Natural>> level_factors(static_cast<std::size_t>(top_bit));
    std::uint64_t lower = 1;
    for (int k = top_bit - 1; k >= 0; --k) {
        std::uint64_t const upper = largest_odd_not_above(n >> k);
        if (upper >= double_factorials.size()) {
            auto pairs = odd_range_pairs(lower, upper);
            if (!pairs)
                return NumberError { overflow_message };
            level_factors[static_cast<std::size_t>(k)] = std::move(*pairs);
        }
        lower = upper + 2;
    }

    Natural level_product(Wide { 1 });
    Natural accumulator(Wide { 1 });
    for (int k = top_bit - 1; k >= 0; --k) {
        std::uint64_t const upper = largest_odd_not_above(n >> k);
        auto& factors = level_factors[static_cast<std::size_t>(k)];
        if (upper < double_factorials.size())
            level_product = Natural(double_factorials[upper]);
        else
            level_product = Natural::mul(std::move(level_product), product(std::move(factors)));
        accumulator = Natural::mul(std::move(accumulator), level_product);
    }
    return Natural::shl(std::move(accumulator), power_of_two);
}

Outcome<Natural> double_factorial(std::uint32_t n)
{
    if (n < double_factorials.size())
        return Natural(double_factorials[n]);
    if (n % 2 == 0) {
        // n!! = 2^(n/2) (n/2)!
        auto half = factorial(n / 2);
        if (half.is_error())
            return half.release_error();
        return Natural::shl(half.release_value(), n / 2);
    }
    // The pairs (3, n), (5, n - 2), ... cover the odd numbers from 3 to n.
    auto pairs = odd_range_pairs(3, n);
    if (!pairs)
        return NumberError { overflow_message };
    return product(std::move(*pairs));
}

} // namespace vela_core::number::natural
