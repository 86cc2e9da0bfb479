/*
 * Converts between calendar dates and day counts from 1970-01-01, and writes dates as text, with
 * integer arithmetic only. Both conversions count years from March, which puts the leap day at the
 * end of a year, and work in eras of 400 years or 146097 days. The append functions add to the
 * caller's string and build on append_padded.
 */
#pragma once

#include <cstdint>
#include <string>

namespace tarn_core::datetime::detail {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (exact for every 64-bit day count in use).
inline std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    // Plain division rounds towards zero, so negative years are shifted to round down: year -1
    // gives era -1 and year_of_era 399.
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const year_of_era = static_cast<std::uint64_t>(year - era * 400);
    // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m: 0, 31, 61. For
    // 1970-01-01 the shifted year is 1969, day_of_year 306 and day_of_era 135080, and 4 * 146097 +
    // 135080 - 719468 is 0.
    std::uint64_t const day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::uint64_t const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

inline CivilDate civil_from_days(std::int64_t days)
{
    days += 719468;
    std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const day_of_era = static_cast<std::uint64_t>(days - era * 146097);
    // Takes out the leap days before dividing; without this the last day of an era, 146096, would
    // give year 400 instead of 399.
    std::uint64_t const year_of_era
        = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::uint64_t const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::uint64_t const month_index = (5 * day_of_year + 2) / 153;
    auto const day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    auto const month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    std::int64_t const year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day };
}

inline bool is_leap_year(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

inline unsigned days_in_month(std::int64_t year, unsigned month)
{
    constexpr unsigned lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month == 2 && is_leap_year(year))
        return 29;
    // month must be 1 to 12, because it indexes the table.
    return lengths[month - 1];
}

// Appends `value` with at least `width` digits, zero-padded.
inline void append_padded(std::string& output, std::uint64_t value, int width)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < width; ++pad)
        output.push_back('0');
    while (count > 0)
        output.push_back(digits[--count]);
}

// %Y: the year with at least four digits, a minus sign before years below zero.
inline void append_year(std::string& output, std::int64_t year)
{
    if (year < 0) {
        output.push_back('-');
        // Adding 1 before negating keeps the smallest 64-bit value from overflowing; -5 becomes 4
        // + 1 and prints as -0005.
        append_padded(output, static_cast<std::uint64_t>(-(year + 1)) + 1, 4);
        return;
    }
    append_padded(output, static_cast<std::uint64_t>(year), 4);
}

inline void append_date(std::string& output, CivilDate const& date)
{
    append_year(output, date.year);
    output.push_back('-');
    append_padded(output, date.month, 2);
    output.push_back('-');
    append_padded(output, date.day, 2);
}

} // namespace tarn_core::datetime::detail
