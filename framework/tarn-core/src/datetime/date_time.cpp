/*
 * Keeps a moment as Unix seconds, nanoseconds and the local UTC offset in force at that moment,
 * and turns it into text and back. from_unix looks up the offset, and now() and parse() both end
 * there. to_string and fmt add the offset to show local time, while format_datetime_micros writes
 * UTC in the layout that parse reads, dropping digits below a microsecond.
 */
#include <tarn_core/datetime/date_time.hpp>

#include "datetime/civil.hpp"

#include <cassert>
#include <chrono>
#include <ctime>

namespace tarn_core::datetime {

namespace {

constexpr std::int64_t seconds_per_day = 86'400;

// Floor division, so moments before 1970 land on the right day.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    auto const quotient = value / divisor;
    // Plain division gives 0 for -1 / 86400, and the nonzero remainder shows that one must be
    // taken off. Second -1 then falls on day -1 at second 86399, which is 23:59:59 on 1969-12-31.
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

std::int32_t local_offset_at(std::int64_t unix_seconds)
{
    auto const moment = static_cast<std::time_t>(unix_seconds);
    std::tm local {};
    if (!localtime_r(&moment, &local))
        return 0; // outside what the C library can convert: show UTC
    // The offset belongs to this moment, not to today, so summer and winter dates can differ.
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

// "%Y-%m-%d %H:%M:%S" of a clock reading in seconds since 1970 (UTC or shifted to local time).
void append_clock(std::string& output, std::int64_t seconds)
{
    auto const days = floor_div(seconds, seconds_per_day);
    auto const second_of_day = static_cast<std::uint64_t>(seconds - days * seconds_per_day);
    detail::append_date(output, detail::civil_from_days(days));
    output.push_back(' ');
    detail::append_padded(output, second_of_day / 3600, 2);
    output.push_back(':');
    detail::append_padded(output, second_of_day / 60 % 60, 2);
    output.push_back(':');
    detail::append_padded(output, second_of_day % 60, 2);
}

// %.6f: the sub-second part in microseconds, rounded down.
void append_micros(std::string& output, std::uint32_t nanoseconds)
{
    output.push_back('.');
    // Cutting off instead of rounding keeps 999999999 at 999999, within six digits.
    detail::append_padded(output, nanoseconds / 1000, 6);
}

bool read_digits(std::string_view text, std::size_t position, std::size_t count, unsigned& value)
{
    value = 0;
    // There is no bounds check here: the caller must make sure that position + count lies within
    // the text.
    for (std::size_t index = position; index < position + count; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[index] - '0');
    }
    return true;
}

} // namespace

DateTime::DateTime(std::int64_t unix_seconds, std::uint32_t nanoseconds, std::int32_t offset_seconds)
    : m_unix_seconds(unix_seconds)
    , m_nanoseconds(nanoseconds)
    , m_offset_seconds(offset_seconds)
{
    assert(nanoseconds < 1'000'000'000 && "nanoseconds within one second");
}

DateTime DateTime::now()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // Rounding down keeps the remainder between 0 and 999999999 even for a clock set before 1970,
    // as the constructor requires.
    auto const seconds = floor_div(nanoseconds, 1'000'000'000);
    return from_unix(seconds, static_cast<std::uint32_t>(nanoseconds - seconds * 1'000'000'000));
}

DateTime DateTime::from_unix(std::int64_t unix_seconds, std::uint32_t nanoseconds)
{
    return DateTime(unix_seconds, nanoseconds, local_offset_at(unix_seconds));
}

Result<DateTime> DateTime::parse(std::string_view stored_text)
{
    auto const invalid = [&] { return error::Error("invalid date-time `" + std::string(stored_text) + "`"); };
    // YYYY-MM-DD HH:MM:SS.ffffff
    constexpr std::size_t length = 26;
    // The length test comes first so that the fixed indexes after it stay in range.
    if (stored_text.size() != length || stored_text[4] != '-' || stored_text[7] != '-' || stored_text[10] != ' '
        || stored_text[13] != ':' || stored_text[16] != ':' || stored_text[19] != '.')
        return invalid();
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    if (!read_digits(stored_text, 0, 4, year) || !read_digits(stored_text, 5, 2, month)
        || !read_digits(stored_text, 8, 2, day) || !read_digits(stored_text, 11, 2, hour)
        || !read_digits(stored_text, 14, 2, minute) || !read_digits(stored_text, 17, 2, second)
        || !read_digits(stored_text, 20, 6, micros))
        return invalid();
    // Second 60 is refused here, though the parser in text_parse.cpp takes it.
    if (month < 1 || month > 12 || day < 1 || day > detail::days_in_month(year, month) || hour > 23 || minute > 59
        || second > 59)
        return invalid();
    // The text is read as UTC; the local offset that from_unix looks up does not change the
    // moment.
    auto const seconds = detail::days_from_civil(year, month, day) * seconds_per_day + hour * 3600 + minute * 60 + second;
    return from_unix(seconds, micros * 1000);
}

std::string DateTime::to_string() const
{
    std::string text;
    text.reserve(32);
    append_clock(text, m_unix_seconds + m_offset_seconds);
    append_micros(text, m_nanoseconds);
    text.push_back(' ');
    // %z: sign, two hour digits, two minute digits; UTC is "+0000".
    text.push_back(m_offset_seconds < 0 ? '-' : '+');
    // Widened before negating, so that even the smallest 32-bit value has a magnitude. An offset
    // of -12600 gives 3 hours and 30 minutes, printed as -0330.
    auto const magnitude = static_cast<std::uint64_t>(m_offset_seconds < 0 ? -static_cast<std::int64_t>(m_offset_seconds)
                                                                            : m_offset_seconds);
    detail::append_padded(text, magnitude / 3600, 2);
    detail::append_padded(text, magnitude / 60 % 60, 2);
    return text;
}

std::string DateTime::fmt() const
{
    std::string text;
    text.reserve(19);
    append_clock(text, m_unix_seconds + m_offset_seconds);
    return text;
}

std::string format_datetime_micros(DateTime const& date_time)
{
    std::string text;
    text.reserve(26);
    // No offset is added, so the text does not depend on the machine's time zone, and texts with
    // years 0 to 9999 sort in order of time.
    append_clock(text, date_time.unix_seconds());
    append_micros(text, date_time.nanoseconds());
    return text;
}

} // namespace tarn_core::datetime
