/*
 * Checks how a moment, held as Unix seconds, nanoseconds and an offset from UTC, is written and
 * read. to_string and fmt show it at its own offset, while format_datetime_micros writes UTC, and
 * that stored form is the one DateTime::parse accepts. Tests that depend on the local zone hold a
 * ScopedTimeZone while they create or parse moments. The last test covers plain calendar dates.
 */
#include "tarn_core/datetime/date_time.hpp"

#include <tarn_core/datetime/date.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/time_zone.hpp>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

using tarn_core::datetime::Date;
using tarn_core::datetime::DateTime;
using tarn_core::datetime::format_datetime_micros;

namespace {

// 2025-03-01 01:30:15 UTC.
constexpr std::int64_t march_first_2025 = 1'740'792'615;

} // namespace

TEST(DateTime, WritesTheThreeFormsOfOneMoment)
{
    // The eight hours of offset move 01:30:15 to 09:30:15 in the first two forms only. The last
    // 700 nanoseconds are below a microsecond and are cut off.
    DateTime const moment(march_first_2025, 123'456'700, 8 * 3600);
    EXPECT_EQ(moment.to_string(), "2025-03-01 09:30:15.123456 +0800");
    EXPECT_EQ(moment.fmt(), "2025-03-01 09:30:15");
    EXPECT_EQ(format_datetime_micros(moment), "2025-03-01 01:30:15.123456");
}

TEST(DateTime, FormsAcrossOffsetsAndEdges)
{
    // `full` is the text of to_string, `short_form` that of fmt and `stored` that of
    // format_datetime_micros.
    struct Case {
        char const* name;
        std::int64_t unix_seconds;
        std::uint32_t nanoseconds;
        std::int32_t offset;
        std::string_view full;
        std::string_view short_form;
        std::string_view stored;
    };
    // Nanoseconds count forward from the second even before 1970: second -1 with 500,000,000 ns is
    // half a second before the epoch and reads 23:59:59.5. An offset can change the date as well:
    // five hours west of UTC, 01:30 on 1 March is still 28 February.
    Case const cases[] = {
        { "fraction rounds down", march_first_2025, 999'999'999, 0, "2025-03-01 01:30:15.999999 +0000",
            "2025-03-01 01:30:15", "2025-03-01 01:30:15.999999" },
        { "west of UTC", march_first_2025, 0, -5 * 3600, "2025-02-28 20:30:15.000000 -0500", "2025-02-28 20:30:15",
            "2025-03-01 01:30:15.000000" },
        { "half-hour offset", 0, 1'000, 5 * 3600 + 1800, "1970-01-01 05:30:00.000001 +0530", "1970-01-01 05:30:00",
            "1970-01-01 00:00:00.000001" },
        { "before 1970", -1, 500'000'000, 0, "1969-12-31 23:59:59.500000 +0000", "1969-12-31 23:59:59",
            "1969-12-31 23:59:59.500000" },
        { "leap day", 1'709'251'199, 0, 0, "2024-02-29 23:59:59.000000 +0000", "2024-02-29 23:59:59",
            "2024-02-29 23:59:59.000000" },
        { "year below 1000", -30'610'224'000, 0, 0, "1000-01-01 00:00:00.000000 +0000", "1000-01-01 00:00:00",
            "1000-01-01 00:00:00.000000" },
        { "year 9999", 253'402'300'799, 0, 0, "9999-12-31 23:59:59.000000 +0000", "9999-12-31 23:59:59",
            "9999-12-31 23:59:59.000000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DateTime const moment(c.unix_seconds, c.nanoseconds, c.offset);
        EXPECT_EQ(moment.to_string(), c.full);
        EXPECT_EQ(moment.fmt(), c.short_form);
        EXPECT_EQ(format_datetime_micros(moment), c.stored);
    }
}

TEST(DateTime, LocalOffsetFollowsTheTimeZone)
{
    struct Case {
        char const* zone;
        std::int64_t unix_seconds;
        std::string_view full;
    };
    // New York appears twice because its offset depends on the date: -0500 on 1 March and -0400 on
    // 30 June.
    Case const cases[] = {
        { "UTC", march_first_2025, "2025-03-01 01:30:15.000000 +0000" },
        { "Asia/Shanghai", march_first_2025, "2025-03-01 09:30:15.000000 +0800" },
        { "America/New_York", march_first_2025, "2025-02-28 20:30:15.000000 -0500" },
        { "America/New_York", 1'751'333'415, "2025-06-30 21:30:15.000000 -0400" }, // summer time
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unix_seconds));
        // Must be in place before from_unix, which takes the offset from the local zone, and must
        // last until the text has been parsed again.
        test_support::ScopedTimeZone const zone(c.zone);
        auto const moment = DateTime::from_unix(c.unix_seconds, 0);
        EXPECT_EQ(moment.to_string(), c.full);
        // The stored form is UTC whatever the zone.
        EXPECT_EQ(format_datetime_micros(moment).substr(0, 19), DateTime(c.unix_seconds, 0, 0).fmt());
        // Reading the stored form back gives the same instant.
        auto const read = TARN_ASSERT_OK(DateTime::parse(format_datetime_micros(moment)));
        EXPECT_EQ(read, moment);
        // The stored text carries no offset, so parse has to add the local one: with
        // Asia/Shanghai, 01:30:15 is read and 09:30:15 +0800 is shown.
        EXPECT_EQ(read.to_string(), c.full);
    }
}

TEST(DateTime, NowIsInTheLocalZone)
{
    // Shanghai has no summer time today, so the expected offset holds on whatever day the test
    // runs.
    test_support::ScopedTimeZone const zone("Asia/Shanghai");
    auto const now = DateTime::now();
    EXPECT_EQ(now.offset_seconds(), 8 * 3600);
}

TEST(DateTime, ParsesOnlyTheStoredTextForm)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The stored form has a space between date and time and exactly six fraction digits. Each
    // field is checked against its range, the day against the length of its month, so 31 April is
    // refused, and second 60 is not taken as a leap second.
    Case const cases[] = {
        { "2024-02-29 23:59:59.000001", true }, // leap day
        { "2000-02-29 00:00:00.000000", true }, // divisible by 400
        { "2023-02-29 00:00:00.000000", false }, // not a leap year
        { "1900-02-29 00:00:00.000000", false }, // divisible by 100
        { "2024-01-01T00:00:00.000000", false }, // ISO 'T' form is not the stored form
        { "2024-01-01 00:00:00", false }, // no fraction
        { "2024-01-01 00:00:00.00000", false }, // five fraction digits
        { "2024-13-01 00:00:00.000000", false },
        { "2024-04-31 00:00:00.000000", false },
        { "2024-01-01 24:00:00.000000", false },
        { "2024-01-01 23:60:00.000000", false },
        { "2024-01-01 23:59:60.000000", false },
        { "2024-01-0a 00:00:00.000000", false },
        { "", false },
    };
    // Fixes the zone, so the outcome does not depend on the machine's settings.
    test_support::ScopedTimeZone const zone("UTC");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = DateTime::parse(c.text);
        // Stops on a wrong outcome, since the branches below read the value or the error that the
        // case promises.
        ASSERT_EQ(!parsed.is_error(), c.valid);
        if (c.valid) {
            EXPECT_EQ(format_datetime_micros(parsed.value()), c.text); // round trip
        } else {
            EXPECT_EQ(parsed.error().message(), "invalid date-time `" + std::string(c.text) + "`");
        }
    }
}

// from_ymd gives an empty result for a day that does not exist, so only dates known to be valid
// are dereferenced here.
TEST(Date, WritesAndChecksDates)
{
    EXPECT_EQ(Date::from_ymd(2024, 2, 29)->to_string(), "2024-02-29");
    // The year is padded to four digits.
    EXPECT_EQ(Date::from_ymd(7, 1, 5)->to_string(), "0007-01-05");
    EXPECT_FALSE(Date::from_ymd(2023, 2, 29).has_value());
    EXPECT_FALSE(Date::from_ymd(2023, 0, 1).has_value());
    EXPECT_FALSE(Date::from_ymd(2023, 6, 31).has_value());
    std::string message = "due on ";
    // fmt appends to the string it is given and keeps what is already there.
    Date::from_ymd(2025, 12, 1)->fmt(message);
    EXPECT_EQ(message, "due on 2025-12-01");
}
