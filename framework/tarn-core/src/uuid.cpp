/*
 * Generates version 7 UUIDs that increase within the process, and converts UUIDs from and to text.
 * Uuid::now_v7 uses one shared Generator, whose mutex covers the clock reading, the counter step
 * and the composing of the bytes, so identifiers are ordered as the calls obtain the lock.
 * Uuid::parse and to_string work on the 16 bytes alone, and parse does not look at the version or
 * variant.
 */
#include <tarn_core/uuid.hpp>

#include <platform/base/random.hpp>
#include <platform/base/text/hex.hpp>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace tarn_core::uuid {

namespace {

    constexpr std::uint64_t mask_62 = (std::uint64_t { 1 } << 62) - 1;
    constexpr std::uint16_t mask_12 = 0x0FFF;

    void fill_random(void* buffer, std::size_t size)
    {
        if (platform::base::fill_secure_random(buffer, size).has_value())
            return;
        // The kernel's source could not be read; the standard library's device still gives unpredictable bits.
        std::random_device device;
        // Each byte takes the low 8 bits of one device value, and the whole buffer is filled again
        // from the start.
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t index = 0; index < size; ++index)
            bytes[index] = static_cast<unsigned char>(device());
    }

    // The 74 bits after the timestamp (12 of `rand_a`, 62 of `rand_b`) act as a counter within one millisecond: a new
    // millisecond starts it at a random value whose top bit is clear, leaving at least 2^73 steps before it overflows.
    class Generator {
    public:
        Uuid next()
        {
            std::scoped_lock lock(m_mutex);
            auto const now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                                            .count());
            // Only a later clock reading starts a new millisecond. If the clock stands still or
            // steps back, the stored time is kept and the counter goes on, so identifiers never go
            // down. The first call reseeds because the stored time starts at 0.
            if (now > m_milliseconds) {
                m_milliseconds = now;
                reseed();
            } else if (!increment()) {
                // 2^73 identifiers in one millisecond: borrow the next one.
                ++m_milliseconds;
                reseed();
            }
            return compose();
        }

    private:
        void reseed()
        {
            std::uint64_t random[2];
            fill_random(random, sizeof random);
            // Keeps 11 of the 12 bits; the cleared top bit is the headroom that increment uses.
            m_rand_a = static_cast<std::uint16_t>(random[0] & 0x07FF);
            m_rand_b = random[1] & mask_62;
        }

        // Adds one to the 74-bit counter, with m_rand_b as the low part. When m_rand_b is full and
        // m_rand_a is 0x012, they become 0 and 0x013. When both are full it returns false and
        // changes nothing, so the caller must move the time on.
        bool increment()
        {
            if (m_rand_b < mask_62) {
                ++m_rand_b;
                return true;
            }
            if (m_rand_a == mask_12)
                return false;
            m_rand_b = 0;
            ++m_rand_a;
            return true;
        }

        Uuid compose() const
        {
            Uuid::Bytes bytes {};
            auto const milliseconds = m_milliseconds & 0xFFFF'FFFF'FFFF;
            // The highest byte goes first, so comparing identifiers byte by byte also compares
            // their times.
            for (int index = 0; index < 6; ++index)
                bytes[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(milliseconds >> (40 - 8 * index));
            // The high half is the version, 7, and the low half the top 4 bits of m_rand_a: 0x0ABC
            // gives bytes 0x7A and 0xBC. A value above 0x0FFF would spoil the version.
            bytes[6] = static_cast<std::uint8_t>(0x70 | (m_rand_a >> 8));
            bytes[7] = static_cast<std::uint8_t>(m_rand_a & 0xFF);
            auto const low = m_rand_b | (std::uint64_t { 0b10 } << 62); // the variant bits 10
            for (int index = 0; index < 8; ++index)
                bytes[static_cast<std::size_t>(8 + index)] = static_cast<std::uint8_t>(low >> (56 - 8 * index));
            return Uuid(bytes);
        }

        std::mutex m_mutex;
        std::uint64_t m_milliseconds { 0 };
        std::uint16_t m_rand_a { 0 };
        std::uint64_t m_rand_b { 0 };
    };

} // namespace

Uuid Uuid::now_v7()
{
    static Generator generator;
    return generator.next();
}

Result<Uuid> Uuid::parse(std::string_view text)
{
    auto const invalid = [&] { return error::Error("invalid UUID `" + std::string(text) + "`"); };
    auto digits = text;
    // Braces come off only as a pair; a single one remains and fails the length or digit check.
    if (digits.size() >= 2 && digits.front() == '{' && digits.back() == '}')
        digits = digits.substr(1, digits.size() - 2);
    // The length alone picks the form: 36 characters need all four hyphens, 32 may have none.
    bool const hyphenated = digits.size() == 36;
    if (!hyphenated && digits.size() != 32)
        return invalid();
    Bytes bytes {};
    std::size_t nibble = 0;
    for (std::size_t position = 0; position < digits.size(); ++position) {
        if (hyphenated && (position == 8 || position == 13 || position == 18 || position == 23)) {
            if (digits[position] != '-')
                return invalid();
            continue;
        }
        auto const value = platform::base::text::hex_digit_value(digits[position]);
        if (value < 0)
            return invalid();
        // Two digits fill a byte, high half first: "a7" sets 0xA0 and then adds 7. Both forms hold
        // exactly 32 digits here, so the index stays below 16.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (value << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::to_string() const
{
    constexpr char hex_digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < m_bytes.size(); ++index) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
        // all.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(hex_digits[m_bytes[index] >> 4]);
        text.push_back(hex_digits[m_bytes[index] & 0x0F]);
    }
    return text;
}

} // namespace tarn_core::uuid
