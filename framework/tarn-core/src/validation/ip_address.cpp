/*
 * Checks whether a text is exactly one IPv4 or IPv6 address. Both public functions put an
 * AddressReader at the start, let it read as much of an address as it can, and then require
 * at_end(), which is what refuses trailing characters. The readers try one form, go back to where
 * they began if it does not fit, and try the next.
 */
#include "validation/parsers.hpp"

#include <platform/base/text/hex.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn_core::validation::detail {

namespace {

    // A cursor over an address text; every reader restores the position when it fails.
    class AddressReader {
    public:
        explicit AddressReader(std::string_view text)
            : m_text(text)
        {
        }

        [[nodiscard]] bool at_end() const { return m_position == m_text.size(); }

        bool read_char(char expected)
        {
            if (at_end() || m_text[m_position] != expected)
                return false;
            ++m_position;
            return true;
        }

        // One to `max_digits` digits of `radix`; a leading zero only alone when `allow_zero_prefix` is false.
        std::optional<std::uint32_t> read_number(int radix, std::size_t max_digits, bool allow_zero_prefix)
        {
            auto const start = m_position;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (!at_end() && digits < max_digits) {
                // A letter has a value of 10 or more, so it ends a decimal number but counts as a
                // digit in a hexadecimal one.
                auto const digit = platform::base::text::hex_digit_value(m_text[m_position]);
                if (digit < 0 || digit >= radix)
                    break;
                value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit);
                ++digits;
                ++m_position;
            }
            // With zero prefixes refused, "0" is read but "01" is not. A number longer than
            // max_digits does not fail here; its remaining digits stay for the next reader to trip
            // over.
            if (digits == 0 || (!allow_zero_prefix && digits > 1 && m_text[start] == '0')) {
                m_position = start;
                return std::nullopt;
            }
            return value;
        }

        std::optional<std::array<std::uint8_t, 4>> read_ipv4()
        {
            auto const start = m_position;
            std::array<std::uint8_t, 4> octets {};
            for (std::size_t index = 0; index < octets.size(); ++index) {
                if (index > 0 && !read_char('.')) {
                    m_position = start;
                    return std::nullopt;
                }
                auto const octet = read_number(10, 3, false);
                // Three digits can reach 999, so the range needs its own test: 255 passes and 256
                // fails.
                if (!octet || *octet > 255) {
                    m_position = start;
                    return std::nullopt;
                }
                octets[index] = static_cast<std::uint8_t>(*octet);
            }
            return octets;
        }

        // Colon-separated groups, possibly ending in an embedded IPv4 address (which takes two groups); gives the count
        // of groups read and whether the IPv4 tail was among them.
        std::pair<std::size_t, bool> read_groups(std::size_t limit)
        {
            for (std::size_t index = 0; index < limit; ++index) {
                auto const before = m_position;
                if (index + 1 < limit) {
                    if ((index == 0 || read_char(':')) && read_ipv4())
                        return { index + 2, true };
                    m_position = before;
                }
                if ((index == 0 || read_char(':')) && read_number(16, 4, true))
                    continue;
                // Also gives back a colon already read. In "1::2" the first colon is taken, no
                // number follows, and read_ipv6 needs to see both colons again.
                m_position = before;
                return { index, false };
            }
            return { limit, false };
        }

        bool read_ipv6()
        {
            auto const start = m_position;
            auto const [head_size, head_ipv4] = read_groups(8);
            if (head_size == 8)
                return true;
            if (head_ipv4 || !read_char(':') || !read_char(':')) {
                m_position = start;
                return false;
            }
            // "::" stands for at least one group of zeros.
            read_groups(8 - (head_size + 1));
            return true;
        }

    private:
        std::string_view m_text;
        std::size_t m_position { 0 };
    };

} // namespace

bool is_ipv4_address(std::string_view text)
{
    // Four octets of three digits and three dots make 15 characters, so longer text cannot match.
    if (text.size() > 15)
        return false;
    AddressReader reader(text);
    return reader.read_ipv4() && reader.at_end();
}

bool is_ipv6_address(std::string_view text)
{
    AddressReader reader(text);
    return reader.read_ipv6() && reader.at_end();
}

} // namespace tarn_core::validation::detail
