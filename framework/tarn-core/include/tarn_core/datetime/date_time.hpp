#pragma once

#include <tarn_core/result.hpp>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_core::datetime {

/// A point in time (UTC seconds since 1970 and nanoseconds) with the local UTC offset that applies to it.
class DateTime {
public:
    /// A moment with an explicit offset in seconds east of UTC; asserts `nanoseconds` < 1,000,000,000.
    DateTime(std::int64_t unix_seconds, std::uint32_t nanoseconds, std::int32_t offset_seconds);

    /// The system clock's time with the operating system's local offset for that moment.
    static DateTime now();

    /// A moment with the operating system's local offset for it; asserts `nanoseconds` < 1,000,000,000.
    static DateTime from_unix(std::int64_t unix_seconds, std::uint32_t nanoseconds);

    /// Reads the stored form "YYYY-MM-DD HH:MM:SS.ffffff" (UTC, exactly six fraction digits) and gives it the local
    /// offset; fails with "invalid date-time `<text>`" for any other text or an impossible date or time.
    static Result<DateTime> parse(std::string_view stored_text);

    [[nodiscard]] std::int64_t unix_seconds() const { return m_unix_seconds; }
    [[nodiscard]] std::uint32_t nanoseconds() const { return m_nanoseconds; }
    [[nodiscard]] std::int32_t offset_seconds() const { return m_offset_seconds; }

    /// The full display form "%Y-%m-%d %H:%M:%S%.6f %z" in local time, e.g. "2025-03-01 09:30:15.123456 +0800".
    [[nodiscard]] std::string to_string() const;

    /// The short display form "%Y-%m-%d %H:%M:%S" in local time.
    [[nodiscard]] std::string fmt() const;

    /// Moments compare by instant; the offset does not take part.
    friend bool operator==(DateTime const& left, DateTime const& right)
    {
        return left.m_unix_seconds == right.m_unix_seconds && left.m_nanoseconds == right.m_nanoseconds;
    }
    friend std::strong_ordering operator<=>(DateTime const& left, DateTime const& right)
    {
        if (auto order = left.m_unix_seconds <=> right.m_unix_seconds; order != 0)
            return order;
        return left.m_nanoseconds <=> right.m_nanoseconds;
    }

private:
    std::int64_t m_unix_seconds;
    std::uint32_t m_nanoseconds;
    std::int32_t m_offset_seconds;
};

/// The stored form "%Y-%m-%d %H:%M:%S%.6f" of the same instant in UTC, used in SQL statements and filter maps.
std::string format_datetime_micros(DateTime const& date_time);

} // namespace tarn_core::datetime
