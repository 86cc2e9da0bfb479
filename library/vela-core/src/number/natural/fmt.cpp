#include "number/natural/karatsuba.hpp"
#include "number/natural/limbs.hpp"
#include "number/natural/natural_detail.hpp"
#include "number/natural/transform.hpp"

#include <vela_core/number/natural.hpp>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>

namespace vela_core::number::natural {

namespace {

    // Decimal text is built from chunks of 19 digits: 10^19 is the largest power of ten below 2^64.
    constexpr Limb chunk_base = 10'000'000'000'000'000'000ULL;
    constexpr std::size_t chunk_digits = 19;

    // Binary values are split at 2^(64 m) for m = split_unit_limbs 2^level, down to parts of at most split_unit_limbs
    // limbs, which go to decimal by repeated division. 2^(64 m) has at most 32 2^level chunks (31 limbs hold 31.43
    // chunks), and so has a high part of at most m limbs: the product of the two fills a transform of 64 2^level
    // points without waste, where splits at powers of two would need twice that.
    constexpr std::size_t split_unit_limbs = 31;

    // floor((2^128 - 1) / 10^19) - 2^64: the reciprocal that replaces division by the base with two multiplications.
    // 10^19 has its top bit set, as the method requires.
    constexpr Limb chunk_base_reciprocal = static_cast<Limb>(~Wide { 0 } / chunk_base - (Wide { 1 } << 64));
    static_assert((chunk_base >> 63) == 1, "the base is normalised");

    // (high 2^64 + low) / 10^19 for high < 10^19, so that the quotient fits in one limb: the quotient is estimated
    // from the reciprocal and corrected at most twice (Möller and Granlund's division by an invariant integer).
    inline Limb divide_by_base(Limb high, Limb low, Limb& remainder)
    {
        assert(high < chunk_base && "the quotient fits in one limb");
        Wide const estimate = Wide { chunk_base_reciprocal } * high + ((Wide { high } << 64) | low);
        Limb quotient = static_cast<Limb>(estimate >> 64) + 1;
        Limb rest = low - quotient * chunk_base;
        if (rest > static_cast<Limb>(estimate)) {
            --quotient;
            rest += chunk_base;
        }
        if (rest >= chunk_base) {
            ++quotient;
            rest -= chunk_base;
        }
        remainder = rest;
        return quotient;
    }

    // Carry arithmetic of base 10^19 for karatsuba::multiply. Chunks are below 10^19, and 2 * 10^19 does not fit in a
    // limb, so a carry is found by comparing against the room left below the base. Carries of random data are
    // unpredictable, so the base is added or removed by a mask instead of a branch.
    struct DecimalRadix {
        // Higher than in base 2^64: every column of the schoolbook product ends in two reductions by the base, which
        // only long columns amortise. Measured with bench/natural_bench.cpp.
        static constexpr std::size_t karatsuba_threshold = 64;
        static constexpr std::size_t square_threshold = karatsuba_threshold;
        static constexpr std::size_t unbalanced_karatsuba_threshold = karatsuba_threshold;
        // From here on the decimal products go to the transform: the text of 87381! took about 0.9 of its time with
        // 160 against 256 and 384, measured with bench/natural_bench.cpp.
        static constexpr std::size_t transform_threshold = 160;
        // Chunks are decimal: a transform takes them one by one.
        static constexpr bool transform_chunks = false;
        static constexpr std::size_t unbalanced_ratio = 1;
        static constexpr std::size_t unbalanced_transform_threshold = transform_threshold;
        // Toom-3 divides by 3 and 2 in base 2^64 only.
        static constexpr bool has_toom3 = false;
        [[maybe_unused]] static constexpr std::size_t toom3_threshold = 0;
        [[maybe_unused]] static constexpr std::size_t toom3_square_threshold = 0;
        static constexpr std::size_t square_transform_threshold = transform_threshold;

        static Limb add_n(Limb* r, Limb const* a, Limb const* b, std::size_t n)
        {
            Limb carry = 0;
            for (std::size_t i = 0; i < n; ++i) {
                Limb const partial = a[i] + carry; // at most 10^19
                carry = partial >= chunk_base - b[i] ? 1 : 0;
                // The sum may pass 2^64, but the result lies below 10^19, so the arithmetic modulo 2^64 is exact.
                r[i] = partial + b[i] - (chunk_base & (Limb { 0 } - carry));
            }
            return carry;
        }

        static Limb sub_n(Limb* r, Limb const* a, Limb const* b, std::size_t n)
        {
            Limb borrow = 0;
            for (std::size_t i = 0; i < n; ++i) {
                Limb const taken = b[i] + borrow; // at most 10^19
                borrow = a[i] < taken ? 1 : 0;
                r[i] = a[i] - taken + (chunk_base & (Limb { 0 } - borrow));
            }
            return borrow;
        }

        static Limb add_1(Limb* r, std::size_t n, Limb carry)
        {
            for (std::size_t i = 0; i < n && carry != 0; ++i) {
                if (r[i] == chunk_base - 1) {
                    r[i] = 0;
                } else {
                    r[i] += 1;
                    carry = 0;
                }
            }
            return carry;
        }

        static Limb sub_1(Limb* r, std::size_t n, Limb borrow)
        {
            for (std::size_t i = 0; i < n && borrow != 0; ++i) {
                if (r[i] == 0) {
                    r[i] = chunk_base - 1;
                } else {
                    r[i] -= 1;
                    borrow = 0;
                }
            }
            return borrow;
        }

        // Column by column: the products of a column are summed in 192 bits and reduced by the base once.
        static void mul_basecase(Limb* r, Limb const* a, std::size_t an, Limb const* b, std::size_t bn)
        {
            Wide carry = 0;
            for (std::size_t column = 0; column + 1 < an + bn; ++column) {
                Wide low = carry;
                Limb high = 0;
                std::size_t const first = column >= bn ? column - (bn - 1) : 0;
                std::size_t const last = std::min(column, an - 1);
                for (std::size_t i = first; i <= last; ++i) {
                    Wide const product = Wide { a[i] } * b[column - i];
                    low += product;
                    high += low < product ? 1 : 0;
                }
                Limb remainder = 0;
                Limb const quotient_high = divide_by_base(high, static_cast<Limb>(low >> 64), remainder);
                Limb const quotient_low = divide_by_base(remainder, static_cast<Limb>(low), remainder);
                r[column] = remainder;
                carry = (Wide { quotient_high } << 64) | quotient_low;
            }
            assert(carry < chunk_base && "the product fits in an + bn chunks");
            r[an + bn - 1] = static_cast<Limb>(carry);
        }

        // As mul_basecase, but each product of two different chunks is formed once and doubled.
        static void sqr_basecase(Limb* r, Limb const* a, std::size_t n)
        {
            Wide carry = 0;
            for (std::size_t column = 0; column + 1 < 2 * n; ++column) {
                Wide low = 0;
                Limb high = 0;
                for (std::size_t i = column >= n ? column - (n - 1) : 0; 2 * i < column; ++i) {
                    Wide const product = Wide { a[i] } * a[column - i];
                    low += product;
                    high += low < product ? 1 : 0;
                }
                high = (high << 1) | static_cast<Limb>(low >> 127);
                low <<= 1;
                if (column % 2 == 0) {
                    Wide const diagonal = Wide { a[column / 2] } * a[column / 2];
                    low += diagonal;
                    high += low < diagonal ? 1 : 0;
                }
                low += carry;
                high += low < carry ? 1 : 0;
                Limb remainder = 0;
                Limb const quotient_high = divide_by_base(high, static_cast<Limb>(low >> 64), remainder);
                Limb const quotient_low = divide_by_base(remainder, static_cast<Limb>(low), remainder);
                r[column] = remainder;
                carry = (Wide { quotient_high } << 64) | quotient_low;
            }
            assert(carry < chunk_base && "the square fits in 2 n chunks");
            r[2 * n - 1] = static_cast<Limb>(carry);
        }

        // Each coefficient plus the running carry (below 2^98) is divided by the base in two steps from the top.
        static void carry_coefficients(Limb* r, std::size_t length, Limb const* coefficients)
        {
            Limb carry_low = 0;
            Limb carry_high = 0;
            for (std::size_t k = 0; k + 1 < length; ++k) {
                Limb const* const coefficient = coefficients + 3 * k;
                Wide const low = Wide { coefficient[0] } + carry_low;
                Wide const middle = Wide { coefficient[1] } + carry_high + static_cast<Limb>(low >> 64);
                Limb const top = coefficient[2] + static_cast<Limb>(middle >> 64);
                Limb remainder = 0;
                carry_high = divide_by_base(top, static_cast<Limb>(middle), remainder);
                carry_low = divide_by_base(remainder, static_cast<Limb>(low), remainder);
                r[k] = remainder;
            }
            assert(carry_high == 0 && carry_low < chunk_base && "the product fits in its chunks");
            r[length - 1] = carry_low;
        }
    };

    void trim(std::vector<Limb>& chunks)
    {
        while (!chunks.empty() && chunks.back() == 0)
            chunks.pop_back();
    }

    std::vector<Limb> square_chunks(std::vector<Limb> const& a)
    {
        if (a.empty())
            return {};
        std::vector<Limb> result(2 * a.size());
        karatsuba::square<DecimalRadix>(result.data(), a.data(), a.size());
        trim(result);
        return result;
    }

    // Quadratic: each pass divides the whole value by 10^19 and yields one chunk.
    std::vector<Limb> chunks_by_division(Limb const* limbs, std::size_t count)
    {
        std::vector<Limb> work(limbs, limbs + count);
        trim(work);
        std::vector<Limb> chunks;
        chunks.reserve(count + count / 64 + 1);
        while (!work.empty()) {
            Limb remainder = 0;
            for (std::size_t i = work.size(); i > 0; --i)
                work[i - 1] = divide_by_base(remainder, work[i - 1], remainder);
            chunks.push_back(remainder);
            trim(work);
        }
        return chunks;
    }

    // Converts binary limbs to base-10^19 chunks: chunks(high 2^(64 m) + low) = chunks(high) * chunks(2^(64 m)) +
    // chunks(low). The powers are found by squaring, and each power's transform is kept for the other parts of its
    // level. Neither depends on the value converted: a converter kept for later conversions reuses them.
    class DecimalConverter {
    public:
        // Forgets the powers of more than `chunks` chunks and their transforms.
        void forget_powers_above(std::size_t chunks)
        {
            std::size_t kept = 0;
            while (kept < m_powers.size() && m_powers[kept].size() <= chunks)
                ++kept;
            m_powers.resize(kept);
            m_transforms.resize(kept);
        }

        std::vector<Limb> convert(Limb const* limbs, std::size_t count)
        {
            while (count > 0 && limbs[count - 1] == 0)
                --count;
            if (count <= split_unit_limbs)
                return chunks_by_division(limbs, count);
            std::size_t level = 0;
            while ((split_unit_limbs << (level + 1)) < count)
                ++level;
            std::size_t const split = split_unit_limbs << level;
            std::vector<Limb> const low = convert(limbs, split);
            std::vector<Limb> result = multiply_by_power(convert(limbs + split, count - split), level);
            assert(result.size() >= low.size() && "the high part outweighs the low part");
            Limb const carry = DecimalRadix::add_n(result.data(), result.data(), low.data(), low.size());
            if (DecimalRadix::add_1(result.data() + low.size(), result.size() - low.size(), carry) != 0)
                result.push_back(1);
            return result;
        }

    private:
        std::vector<Limb> multiply_by_power(std::vector<Limb> const& high, std::size_t level)
        {
            std::vector<Limb> const& power = this->power(level);
            if (std::min(high.size(), power.size()) < DecimalRadix::transform_threshold)
                return karatsuba::product<DecimalRadix>(high, power);
            std::size_t const length = transform::length_for(high.size() + power.size() - 1);
            std::optional<transform::Operand>& prepared = m_transforms[level];
            if (!prepared || prepared->length() != length)
                prepared.emplace(power.data(), power.size(), length);
            std::vector<Limb> const coefficients = transform::convolution(high.data(), high.size(), *prepared);
            std::vector<Limb> result(high.size() + power.size());
            DecimalRadix::carry_coefficients(result.data(), result.size(), coefficients.data());
            trim(result);
            return result;
        }

        // 2^(64 split_unit_limbs 2^level) in chunks.
        std::vector<Limb> const& power(std::size_t level)
        {
            if (m_powers.empty()) {
                std::vector<Limb> unit(split_unit_limbs + 1, 0);
                unit.back() = 1;
                m_powers.push_back(chunks_by_division(unit.data(), unit.size()));
            }
            while (m_powers.size() <= level)
                m_powers.push_back(square_chunks(m_powers.back()));
            m_transforms.resize(m_powers.size());
            return m_powers[level];
        }

        std::vector<std::vector<Limb>> m_powers;
        std::vector<std::optional<transform::Operand>> m_transforms;
    };

} // namespace

std::string decimal_digits(std::span<Limb const> limbs)
{
    // Each thread keeps its converter's powers up to 2^16 chunks (512 KiB, and about 3 MiB of transforms for the
    // largest) for its next conversions.
    thread_local DecimalConverter converter;
    std::vector<Limb> const chunks = converter.convert(limbs.data(), limbs.size());
    converter.forget_powers_above(std::size_t { 1 } << 16);
    if (chunks.empty())
        return "0";
    std::string text(chunk_digits * chunks.size(), '0');
    [[maybe_unused]] auto const [top_end, error]
        = std::to_chars(text.data(), text.data() + chunk_digits, chunks.back());
    assert(error == std::errc {} && "19 digits hold a chunk");
    std::size_t position = static_cast<std::size_t>(top_end - text.data());
    for (std::size_t i = chunks.size() - 1; i > 0; --i) {
        Limb chunk = chunks[i - 1];
        for (std::size_t digit = chunk_digits; digit > 0; --digit) {
            text[position + digit - 1] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
        position += chunk_digits;
    }
    text.resize(position);
    return text;
}

std::string Natural::fmt() const
{
    if (is_small())
        return decimal_digits(small_to_limbs(small_value()));
    return decimal_digits(limbs());
}

} // namespace vela_core::number::natural
