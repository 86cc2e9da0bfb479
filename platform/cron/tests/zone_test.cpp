/*
 * Checks time zones in three steps: looking one up by id, converting between instants and wall
 * clock readings, and running schedules on a zone's clock. Instants are written as UTC text
 * throughout, so expected values differ from the local reading by the zone's offset. Most cases
 * sit around Berlin's two clock changes of 2024, where a local time is missing or comes twice.
 */
#include "time_text.hpp"

#include <gtest/gtest.h>
#include <platform/cron/schedule.hpp>
#include <platform/cron/zone.hpp>
#include <string>
#include <string_view>
#include <vector>

using platform::cron::CivilTime;
using platform::cron::Schedule;
using platform::cron::Upcoming;
using platform::cron::Zone;
using platform::cron::testing::utc;
using platform::cron::testing::utc_text;

namespace {

// An unknown id fails the test but still yields a usable zone, UTC, so that the caller can go on.
Zone named(std::string_view id)
{
    auto zone = Zone::named(id);
    EXPECT_FALSE(zone.is_error()) << id;
    return zone.is_error() ? Zone::utc() : zone.release_value();
}

} // namespace

TEST(Zone, RejectsUnknownIds)
{
    // Ids must match exactly: a trailing blank is enough for a refusal, and the backquotes in the
    // message make it visible.
    for (std::string_view const id : { "Nowhere/Zone", "", "Europe/Berlin " }) {
        SCOPED_TRACE(id);
        auto const zone = Zone::named(id);
        ASSERT_TRUE(zone.is_error());
        EXPECT_EQ(zone.error().message, "unknown time zone `" + std::string(id) + "`");
    }
    EXPECT_EQ(named("Europe/Berlin").id(), "Europe/Berlin");
    EXPECT_EQ(Zone::utc().id(), "UTC");
}

TEST(Zone, ReadsOffsetsAndWallClockTimes)
{
    auto const berlin = named("Europe/Berlin");
    struct Case {
        std::string_view instant;
        long long offset_seconds;
        CivilTime civil;
    };
    // The wall clock is the instant plus the offset. At 00:59:59 UTC one hour is added, giving
    // 01:59:59; a second later it is two hours, giving 03:00:00, so no instant reads 02:xx that
    // day.
    Case const cases[] = {
        { "2024-01-15 12:00:00", 3600, { 2024, 1, 15, 13, 0, 0 } },
        { "2024-07-15 12:00:00", 7200, { 2024, 7, 15, 14, 0, 0 } },
        { "2024-03-31 00:59:59", 3600, { 2024, 3, 31, 1, 59, 59 } }, // the second before summer time
        { "2024-03-31 01:00:00", 7200, { 2024, 3, 31, 3, 0, 0 } },
        { "2024-12-31 23:30:00", 3600, { 2025, 1, 1, 0, 30, 0 } }, // the wall clock is in the next year
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.instant);
        EXPECT_EQ(berlin.offset_at(utc(c.instant)).count(), c.offset_seconds);
        EXPECT_EQ(berlin.civil_at(utc(c.instant)), c.civil);
    }
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(Zone::utc().civil_at(utc("2024-02-29 23:59:59")), (CivilTime { 2024, 2, 29, 23, 59, 59 }));
}

TEST(Zone, ResolvesSkippedAndRepeatedWallClockTimes)
{
    auto const berlin = named("Europe/Berlin");
    struct Case {
        CivilTime civil;
        std::string_view instant;
    };
    // This is the reverse of `civil_at`, and it is not always unique. On October 27 the reading
    // 02:30 fits 00:30 UTC at two hours' offset and 01:30 UTC at one hour's; the earlier one wins.
    Case const cases[] = {
        { { 2024, 7, 1, 12, 0, 0 }, "2024-07-01 10:00:00" },
        { { 2024, 3, 31, 2, 30, 0 }, "none" }, // skipped when summer time begins
        { { 2024, 3, 31, 3, 0, 0 }, "2024-03-31 01:00:00" },
        { { 2024, 10, 27, 2, 30, 0 }, "2024-10-27 00:30:00" }, // repeated: the first occurrence
        { { 2024, 10, 27, 3, 0, 0 }, "2024-10-27 02:00:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.instant);
        EXPECT_EQ(utc_text(berlin.resolve(c.civil)), c.instant);
    }
    // The reading that Berlin skips exists in UTC, so the gap belongs to the zone and not to the
    // date.
    EXPECT_EQ(utc_text(Zone::utc().resolve({ 2024, 3, 31, 2, 30, 0 })), "2024-03-31 02:30:00");
}

TEST(Zone, SchedulesOnTheZonesWallClock)
{
    struct Case {
        std::string_view zone;
        std::string_view expression;
        std::string_view after;
        std::vector<std::string> times;
    };
    // New York is four hours behind UTC in June, so 09:00 there is 13:00. Tokyo is nine ahead, so
    // its midnight on February 1 falls on January 31 at 15:00. In the hourly autumn row, 01:00 UTC
    // is the second 02:00 in Berlin and is left out.
    Case const cases[] = {
        { "America/New_York", "0 9 * * *", "2024-06-01 00:00:00", { "2024-06-01 13:00:00", "2024-06-02 13:00:00" } },
        { "Asia/Tokyo", "0 0 1 * *", "2024-01-31 12:00:00", { "2024-01-31 15:00:00", "2024-02-29 15:00:00" } },
        // 02:30 does not exist on the day summer time begins: that day has no run.
        { "Europe/Berlin", "30 2 * * *", "2024-03-30 12:00:00", { "2024-04-01 00:30:00", "2024-04-02 00:30:00" } },
        // 02:30 comes twice on the day summer time ends: one run, at the first.
        { "Europe/Berlin", "30 2 * * *", "2024-10-26 12:00:00", { "2024-10-27 00:30:00", "2024-10-28 01:30:00" } },
        // Hourly runs across the end of summer time: the repeated hour's times were already passed once.
        { "Europe/Berlin", "0 * * * *", "2024-10-26 23:30:00",
            { "2024-10-27 00:00:00", "2024-10-27 02:00:00", "2024-10-27 03:00:00" } },
        { "Europe/Berlin", "0 * * * *", "2024-03-31 00:30:00", { "2024-03-31 01:00:00", "2024-03-31 02:00:00" } },
        { "Europe/Berlin", "0 0 30 2 *", "2024-01-01 00:00:00", { "none" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::string(c.expression) + " after " + std::string(c.after));
        auto schedule = Schedule::parse(c.expression);
        ASSERT_FALSE(schedule.is_error());
        // The start is a UTC instant even though the expression is read on the zone's clock.
        Upcoming times(schedule.release_value(), utc(c.after), named(c.zone));
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            texts.push_back(utc_text(times.next()));
        EXPECT_EQ(texts, c.times);
    }
}
