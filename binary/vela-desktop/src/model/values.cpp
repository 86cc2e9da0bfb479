/*
 * Converts instants and typed text to calendar dates and shifts dates by whole months. An instant
 * becomes local seconds, then a day count rounded down, then a civil date. Text is read by a
 * scanner whose position moves only forward, and the first problem ends the parse with an error.
 * Date::from_ymd has the last word on whether a parsed year, month and day form a date.
 */
#include <vela_engine/model/values.hpp>

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace vela_engine::model {

namespace {

    // month must be 1 to 12, since it indexes the table. Century years are leap only when
    // divisible by 400: February has 28 days in 1900 and 29 in 2000.
    unsigned days_in_month(int year, unsigned month)
    {
        constexpr unsigned days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }

    // Civil date of a count of days since 1970-01-01 (proleptic Gregorian calendar).
    tarn_core::datetime::Date civil_from_days(std::int64_t days)
    {
        // Counts from 0000-03-01, which puts the leap day at the end of a counted year. Day 0
        // becomes 719468: era 4, day_of_era 135080, year_of_era 369, day_of_year 306, month_index
        // 10, hence 1 January of 369 + 1600 + 1 = 1970.
        days += 719468;
        // Division truncates toward zero, so a negative count is lowered first: -1 gives era -1,
        // and day_of_era stays non-negative.
        auto const era = (days >= 0 ? days : days - 146096) / 146097;
        auto const day_of_era = static_cast<std::uint64_t>(days - era * 146097);
        auto const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
        auto const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
        auto const month_index = (5 * day_of_year + 2) / 153;
        auto const day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
        auto const month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
        auto const year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
        auto date = tarn_core::datetime::Date::from_ymd(static_cast<int>(year), month, day);
        assert(date && "a count of days names a real date");
        return *date;
    }

    struct DateScanner {
        std::string_view text;
        std::size_t position { 0 };

        void skip_blanks()
        {
            while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
                ++position;
        }

        // Up to `max_digits` digits; fails when there is none.
        tarn_core::Result<int> number(std::size_t max_digits)
        {
            if (position >= text.size())
                return tarn_core::error::Error("premature end of input");
            int value = 0;
            std::size_t digits = 0;
            while (position < text.size() && digits < max_digits && text[position] >= '0' && text[position] <= '9') {
                value = value * 10 + (text[position] - '0');
                ++position;
                ++digits;
            }
            if (digits == 0)
                return tarn_core::error::Error("input contains invalid characters");
            return value;
        }

        tarn_core::Result<void> separator()
        {
            skip_blanks();
            if (position >= text.size())
                return tarn_core::error::Error("premature end of input");
            if (text[position] != '-')
                return tarn_core::error::Error("input contains invalid characters");
            ++position;
            return {};
        }
    };

} // namespace

tarn_core::datetime::Date local_date(tarn_core::datetime::DateTime const& moment)
{
    auto const local_seconds = moment.unix_seconds() + moment.offset_seconds();
    auto days = local_seconds / 86400;
    // Local second -1 divides to day 0 with remainder -1, yet belongs to 1969-12-31, so the day is
    // lowered.
    if (local_seconds % 86400 < 0)
        days -= 1;
    return civil_from_days(days);
}

tarn_core::datetime::Date today()
{
    return local_date(tarn_core::datetime::DateTime::now());
}

tarn_core::Result<tarn_core::datetime::Date> parse_date(std::string_view text)
{
    DateScanner scanner { text };
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        scanner.position = 1;
    }
    // Blanks may stand before a '-' and at the end, but not before a number: "2024 -2-5 " parses,
    // "2024- 2-5" fails.
    auto year = TARN_TRY(scanner.number(4));
    TARN_TRY(scanner.separator());
    auto const month = TARN_TRY(scanner.number(2));
    TARN_TRY(scanner.separator());
    auto const day = TARN_TRY(scanner.number(2));
    scanner.skip_blanks();
    if (scanner.position != text.size())
        return tarn_core::error::Error("trailing input");
    if (negative)
        year = -year;
    auto date = tarn_core::datetime::Date::from_ymd(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (!date)
        return tarn_core::error::Error("input is out of range");
    return *date;
}

std::optional<tarn_core::datetime::Date> add_months(tarn_core::datetime::Date const& date, int months)
{
    // Months counted from year 0, so a carry into another year is plain division. 2024-01-31 plus
    // 1 gives 24289, that is 2024 and month 2, and day 31 is cut to 29.
    auto const index = static_cast<long>(date.year()) * 12 + static_cast<long>(date.month()) - 1 + months;
    auto const year = static_cast<int>(index / 12);
    auto const month = static_cast<unsigned>(index % 12) + 1;
    // Tested before days_in_month runs, because a negative index can yield a month outside its
    // table.
    if (index < 0 || year < 1 || year > 9999)
        return std::nullopt;
    return tarn_core::datetime::Date::from_ymd(year, month, std::min(date.day(), days_in_month(year, month)));
}

} // namespace vela_engine::model
