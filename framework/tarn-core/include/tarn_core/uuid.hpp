#pragma once

#include <tarn_core/result.hpp>

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarn_core::uuid {

/// A 128-bit UUID; ordered byte by byte, so version 7 identifiers order by creation time.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// The nil UUID (all zero).
    Uuid() = default;
    explicit Uuid(Bytes const& bytes)
        : m_bytes(bytes)
    {
    }

    /// A new version 7 UUID: the Unix time in milliseconds, then random bits. Within the process every call gives
    /// a UUID greater than the previous one, even within one millisecond or when the clock steps back.
    static Uuid now_v7();

    /// Reads the standard text forms: 8-4-4-4-12 hexadecimal digits with hyphens or 32 without, either of them in
    /// braces, digits of either letter case. Fails with "invalid UUID `<text>`".
    static Result<Uuid> parse(std::string_view text);

    [[nodiscard]] Bytes const& bytes() const { return m_bytes; }
    /// The version number (the high four bits of byte 6).
    [[nodiscard]] unsigned version() const { return m_bytes[6] >> 4; }
    [[nodiscard]] bool is_nil() const { return m_bytes == Bytes {}; }

    /// The hyphenated lower-case form, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(Uuid const&, Uuid const&) = default;
    /// Byte order, compared as two big-endian 64-bit words: maps and sorts keyed by cell ids compare often.
    friend std::strong_ordering operator<=>(Uuid const& left, Uuid const& right)
    {
        if (auto const high = left.word(0) <=> right.word(0); high != 0)
            return high;
        return left.word(1) <=> right.word(1);
    }

private:
    [[nodiscard]] std::uint64_t word(std::size_t index) const
    {
        std::uint64_t value = 0;
        std::memcpy(&value, m_bytes.data() + index * 8, sizeof value);
        if constexpr (std::endian::native == std::endian::little)
            value = __builtin_bswap64(value);
        return value;
    }

    Bytes m_bytes {};
};

} // namespace tarn_core::uuid
