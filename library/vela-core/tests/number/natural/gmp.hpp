#pragma once

// GMP as an independent oracle for the natural numbers: values move between the two libraries as 64-bit limbs, and
// decimal texts are compared with a report of the first difference instead of a dump of both texts.

#include <algorithm>
#include <cstddef>
#include <gmp.h>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <vela_core/number/natural.hpp>

namespace vela_core::number::natural::gmp {

static_assert(sizeof(mp_limb_t) == sizeof(Limb), "GMP limbs are 64 bits wide on the tested platforms");

// An mpz_t that frees itself.
class Integer {
public:
    Integer() { mpz_init(m_value); }
    explicit Integer(unsigned long value) { mpz_init_set_ui(m_value, value); }
    Integer(Integer const&) = delete;
    Integer& operator=(Integer const&) = delete;
    ~Integer() { mpz_clear(m_value); }

    mpz_ptr get() { return m_value; }
    mpz_srcptr get() const { return m_value; }

    std::string text() const
    {
        std::string digits(mpz_sizeinbase(m_value, 10) + 2, '\0');
        mpz_get_str(digits.data(), 10, m_value);
        digits.resize(digits.find('\0'));
        return digits;
    }

    std::vector<Limb> limbs() const
    {
        std::vector<Limb> result(mpz_size(m_value));
        std::copy_n(mpz_limbs_read(m_value), result.size(), result.begin());
        return result;
    }

private:
    mpz_t m_value;
};

inline void assign(Integer& target, std::span<Limb const> limbs)
{
    mpz_import(target.get(), limbs.size(), -1, sizeof(Limb), 0, 0, limbs.data());
}

inline void assign(Integer& target, Natural const& value)
{
    if (value.is_small()) {
        Limb const limbs[2] = { static_cast<Limb>(value.small_value()), static_cast<Limb>(value.small_value() >> 64) };
        assign(target, limbs);
    } else {
        assign(target, value.limbs());
    }
}

// Equal texts, or where they first differ, with a little context.
inline ::testing::AssertionResult same_text(std::string_view ours, std::string_view expected)
{
    if (ours == expected)
        return ::testing::AssertionSuccess();
    auto const [ours_end, expected_end] = std::mismatch(ours.begin(), ours.end(), expected.begin(), expected.end());
    auto const position = static_cast<std::size_t>(ours_end - ours.begin());
    std::size_t const from = position < 10 ? 0 : position - 10;
    return ::testing::AssertionFailure() << ours.size() << " digits instead of " << expected.size()
                                         << ", first difference at digit " << position << ": \""
                                         << ours.substr(from, 30) << "\" instead of \"" << expected.substr(from, 30)
                                         << "\"";
}

// The same value in both, or the position of the first limb that differs.
inline ::testing::AssertionResult same_value(Natural const& ours, Integer const& expected)
{
    Integer value;
    assign(value, ours);
    if (mpz_cmp(value.get(), expected.get()) == 0)
        return ::testing::AssertionSuccess();
    auto const ours_limbs = value.limbs();
    auto const expected_limbs = expected.limbs();
    auto const [ours_end, expected_end]
        = std::mismatch(ours_limbs.begin(), ours_limbs.end(), expected_limbs.begin(), expected_limbs.end());
    return ::testing::AssertionFailure() << ours_limbs.size() << " limbs instead of " << expected_limbs.size()
                                         << ", first difference at limb " << (ours_end - ours_limbs.begin());
}

} // namespace vela_core::number::natural::gmp
