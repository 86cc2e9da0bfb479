/*
 * Runs date_time_from_str over two tables: texts that must give an exact UTC second and
 * nanosecond, and texts that must fail with an exact message. Byte length picks the form first: 10
 * bytes is read as a date, 19 as a date and time in UTC, and other texts may get a "Z" appended
 * before they are parsed. Several expected failures come from that appended letter rather than
 * from what the caller wrote.
 */
#include "tarn_core/datetime/from_str.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

TEST(DateTimeFromStr, ReadsEachFormByLengthAndContent)
{
    constexpr std::int64_t morning = 1738310400; // 2025-01-31 08:00:00 UTC
    struct Case {
        std::string_view text;
        std::int64_t unix_seconds;
        std::uint32_t nanoseconds;
    };
    // An offset is subtracted to reach UTC: 08:00 at +08:00 is 1738310400 - 28800 = 1738281600,
    // while -05:00 adds 18000. Second 60 counts as the first second of the next day.
    Case const cases[] = {
        { "2025-01-31T08:00:00", morning, 0 }, // 19 bytes, UTC
        { "2025-01-31", morning - 8 * 3600, 0 }, // 10 bytes, midnight UTC
        { "2025-01-31T08:00:00.5", morning, 500'000'000 }, // no offset: "Z" appended
        { "2025-01-31T08:00:00+08:00", morning - 8 * 3600, 0 },
        { "2025-01-31T08:00:00-05:00", morning + 5 * 3600, 0 }, // west of UTC
        { "2025-01-31 08:00:00Z", morning, 0 }, { "2025-01-31t08:00:00Z", morning, 0 },
        { "+2025-01-31 08:00:00 utc", morning, 0 }, // the "+" keeps "Z" from being appended
        { "2025-01-31T08:00:00.123456789123Z", morning, 123'456'789 },
        { "2025-01-31T08:00:00 +0130", morning - 90 * 60, 0 },
        { "2016-12-31T23:59:60Z", 1483228800, 0 }, // a leap second
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = tarn_core::datetime::date_time_from_str(c.text);
        // Fatal, because value() below needs a success; a failing row therefore ends the test and
        // later rows do not run.
        ASSERT_FALSE(parsed.is_error()) << parsed.error().message();
        EXPECT_EQ(parsed.value().unix_seconds(), c.unix_seconds);
        EXPECT_EQ(parsed.value().nanoseconds(), c.nanoseconds);
    }
}

TEST(DateTimeFromStr, NamesWhatIsWrong)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Messages separate the kinds of failure: February 30 has the right shape but is out of range,
    // while a 16-byte time without seconds meets "Z" where a colon belongs.
    Case const cases[] = {
        { "2025-01-31 08:00:00", "input contains invalid characters" }, // 19 bytes need the "T"
        { "2025-02-30T00:00:00", "input is out of range" }, { "2025-13-01", "input is out of range" },
        { "2025-01-31T24:00:00Z", "input is out of range" }, { "2025-01-31T08:00:00Zx", "trailing input" },
        { "2025-01-31T08:00", "input contains invalid characters" }, // the appended "Z" is not ":"
        { "", "input contains invalid characters" }, // read as "Z"
        { "2025-01-31T08:00:00z", "trailing input" }, // "Z" is appended after "z"
        { "tomorrow", "input contains invalid characters" }, { "2025-01-31T08:00:00+0", "premature end of input" },
        { "2025-01-31T08:00:00+08:61", "input is out of range" }, { "+99999-01-01T00:00:00Z", "input is out of range" },
        { "2025-01-31T08:00:00\xFF", "input contains invalid characters" },
        { "2025-01-31 08:00:00 UTC", "trailing input" }, // "Z" is appended after "UTC"
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = tarn_core::datetime::date_time_from_str(c.text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

} // namespace
