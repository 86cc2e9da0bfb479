#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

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

    // The odd parts of n! for n = 0 to 34.
    constexpr std::array<Wide, 35> odd_factorials = [] {
        std::array<Wide, 35> table {};
        for (std::size_t n = 0; n < table.size(); ++n) {
            Wide value = factorials[n];
            while (value % 2 == 0)
                value /= 2;
            table[n] = value;
        }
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

namespace {

    // The primes up to n, by a sieve of the odd numbers.
    std::vector<std::uint32_t> primes_up_to(std::uint32_t n)
    {
        std::vector<std::uint32_t> primes;
        if (n < 2)
            return primes;
        primes.push_back(2);
        // Entry i stands for 2 i + 1; bytes rather than bits, whose masked stores cost more than the sieve's scan.
        std::vector<std::uint8_t> composite(n / 2 + 1, 0);
        for (std::uint32_t i = 1; 2 * i + 1 <= n; ++i) {
            if (composite[i] != 0)
                continue;
            std::uint64_t const prime = 2 * i + 1;
            primes.push_back(static_cast<std::uint32_t>(prime));
            for (std::uint64_t multiple = prime * prime; multiple <= n; multiple += 2 * prime)
                composite[multiple / 2] = 1;
        }
        return primes;
    }

    // The odd part of n! / ((n / 2)!)^2, from its odd prime factors: p occurs once for each i where n / p^i (rounded
    // down) is odd, and the power of each prime stays at or below n, so it is one small factor.
    Natural odd_swing(std::uint32_t n, std::vector<std::uint32_t> const& primes)
    {
        std::vector<Natural> factors;
        // Past the square root of n, the primes from one up to `upper` share the quotient `large_quotient`, found by a
        // division only where it changes (about twice the square root of n times instead of once for each prime).
        std::uint32_t large_quotient = 0;
        std::uint32_t upper = 0;
        for (auto const prime : primes) {
            if (prime > n)
                break;
            if (prime == 2)
                continue;
            if (std::uint64_t { prime } * prime > n) {
                if (prime > upper) {
                    large_quotient = n / prime;
                    upper = n / large_quotient;
                }
                if ((large_quotient & 1) != 0)
                    factors.emplace_back(Wide { prime });
                continue;
            }
            std::uint32_t const quotient = n / prime;
            std::uint64_t power = (quotient & 1) != 0 ? prime : 1;
            // Past the square root of n the quotient is below the prime: no higher power of it is at most n.
            for (std::uint32_t higher = quotient >= prime ? quotient / prime : 0; higher > 0; higher /= prime) {
                if ((higher & 1) != 0)
                    power *= prime;
            }
            if (power > 1)
                factors.emplace_back(Wide { power });
        }
        if (factors.empty())
            return Natural(Wide { 1 });
        return product(std::move(factors));
    }

    // The odd part of n!, as the square of that of (n / 2)! times the odd part of the swing: each step squares, the
    // cheapest of the large products, and multiplies by a factor of only about n bits. The twos are left out until
    // the end, which keeps every intermediate value shorter.
    Natural odd_factorial(std::uint32_t n, std::vector<std::uint32_t> const& primes)
    {
        if (n < odd_factorials.size())
            return Natural(odd_factorials[n]);
        return Natural::mul(square(odd_factorial(n / 2, primes)), odd_swing(n, primes));
    }

} // namespace

Outcome<Natural> factorial(std::uint32_t n)
{
    if (n > largest_factorial_argument)
        return NumberError { overflow_message };
    if (n < factorials.size())
        return Natural(factorials[n]);
    // n! holds 2 to the power n minus the number of ones in n's binary form.
    return Natural::shl(odd_factorial(n, primes_up_to(n)), n - static_cast<std::uint32_t>(std::popcount(n)));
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
