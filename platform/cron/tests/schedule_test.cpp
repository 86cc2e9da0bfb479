/*
 * Runs cron expressions through the schedule parser and compares the run times it finds with times
 * worked out by hand. Most tests are tables: a row's expression goes through `parse` into an
 * `Upcoming`, which is asked for one time after another, and each answer is turned into text so
 * that a mismatch prints readable dates. Other tests ask a `Schedule` directly for the next time,
 * for a match with a wall clock reading, or for the message of a refused expression. The last one
 * draws random expressions and holds `next_after` against `matches`, so that the two must agree
 * with each other.
 */
#include "time_text.hpp"

#include <gtest/gtest.h>
#include <platform/cron/schedule.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using platform::cron::Schedule;
using platform::cron::Upcoming;
using platform::cron::Zone;
using platform::cron::testing::utc;
using platform::cron::testing::utc_text;

namespace {

// A refused expression fails the running test but does not stop it: the caller gets an
// every-minute schedule instead, so a table's remaining rows are still checked.
Schedule parse(std::string_view expression)
{
    auto parsed = Schedule::parse(expression);
    // This has to be an EXPECT: the ASSERT macros return without a value, which does not compile
    // in a function that returns a `Schedule`.
    EXPECT_FALSE(parsed.is_error()) << expression << ": " << (parsed.is_error() ? parsed.error().message : "");
    if (parsed.is_error())
        return Schedule::parse("* * * * *").release_value();
    return parsed.release_value();
}

// The first `count` times after `after`, "none" for each missing one.
std::vector<std::string> upcoming(
    std::string_view expression, std::string_view after, std::size_t count, Zone const& zone = Zone::utc())
{
    // One object serves the whole loop, because each `next()` goes on from the time found before
    // it.
    Upcoming times(parse(expression), utc(after), zone);
    std::vector<std::string> texts;
    // The loop makes exactly `count` calls even once the times have run out, so the result has
    // `count` entries and compares directly with a row's list.
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(utc_text(times.next()));
    return texts;
}

using Times = std::vector<std::string>;

} // namespace

// Rows have five fields (minute first), six (seconds in front) or seven (the year at the end), so
// the same text in first place means minutes in one row and seconds in another.
TEST(Schedule, FindsTheNextTimesOfEachFieldForm)
{
    struct Case {
        std::string_view expression;
        std::string_view after;
        Times times;
    };
    Case const cases[] = {
        { "* * * * *", "2024-01-01 00:00:30", { "2024-01-01 00:01:00", "2024-01-01 00:02:00" } },
        { "*/15 * * * *", "2024-01-01 00:07:00",
            { "2024-01-01 00:15:00", "2024-01-01 00:30:00", "2024-01-01 00:45:00", "2024-01-01 01:00:00" } },
        { "5,10-12 3 * * *", "2024-01-01 00:00:00",
            { "2024-01-01 03:05:00", "2024-01-01 03:10:00", "2024-01-01 03:11:00", "2024-01-01 03:12:00",
                "2024-01-02 03:05:00" } },
        { "0 9-17/4 * * MON-FRI", "2024-01-05 12:00:00", // a Friday
            { "2024-01-05 13:00:00", "2024-01-05 17:00:00", "2024-01-08 09:00:00" } },
        { "10/20 0 1 1 *", "2024-01-01 00:00:00",
            { "2024-01-01 00:10:00", "2024-01-01 00:30:00", "2024-01-01 00:50:00", "2025-01-01 00:10:00" } },
        { "0 0 1 jan,Jul *", "2024-01-31 00:00:00", { "2024-07-01 00:00:00", "2025-01-01 00:00:00" } },
        { "0 0 * * 7", "2024-01-01 00:00:00", { "2024-01-07 00:00:00", "2024-01-14 00:00:00" } }, // 7 is Sunday
        { "0 0 * * 5-7", "2024-01-01 00:00:00",
            { "2024-01-05 00:00:00", "2024-01-06 00:00:00", "2024-01-07 00:00:00", "2024-01-12 00:00:00" } },
        { "0 0 * * sat,SUN", "2024-01-01 00:00:00", { "2024-01-06 00:00:00", "2024-01-07 00:00:00" } },
        { "30 * * * * *", "2024-01-01 00:00:00", { "2024-01-01 00:00:30", "2024-01-01 00:01:30" } },
        { "*/20 0 0 1 1 ?", "2024-01-01 00:00:00",
            { "2024-01-01 00:00:20", "2024-01-01 00:00:40", "2025-01-01 00:00:00" } },
        { "0 0 12 29 FEB ? 2025-2030", "2024-03-01 00:00:00", { "2028-02-29 12:00:00", "none" } },
        { "0 0 0 1 1 ? */50", "2000-06-01 00:00:00", { "2020-01-01 00:00:00", "2070-01-01 00:00:00", "none" } },
        { "0 0 0 1 1 ? *", "2099-06-01 00:00:00", { "2100-01-01 00:00:00" } }, // any year, past the field's end
        { "@hourly", "2024-01-01 00:30:00", { "2024-01-01 01:00:00" } },
        { "@Weekly", "2024-01-01 00:30:00", { "2024-01-07 00:00:00" } },
        { "@monthly", "2024-01-15 00:00:00", { "2024-02-01 00:00:00" } },
        { "@annually", "2024-01-15 00:00:00", { "2025-01-01 00:00:00" } },
        { "@daily", "2024-01-15 00:00:00", { "2024-01-16 00:00:00" } },
        { "  0\t0   * * *  ", "2024-01-15 00:00:00", { "2024-01-16 00:00:00" } }, // any run of blanks
    };
    for (auto const& c : cases) {
        // All rows share the same check, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.expression) + " after " + std::string(c.after));
        // The length of the expected list sets how many times are asked for. A closing "none"
        // therefore proves that the schedule ends, while a row without one says nothing about
        // later times.
        EXPECT_EQ(upcoming(c.expression, c.after, c.times.size()), c.times);
    }
}

TEST(Schedule, CombinesTheDayFieldsLikeClassicCron)
{
    struct Case {
        std::string_view expression;
        Times times;
    };
    // January 2024 tells the two rules apart. The 13th is a Saturday, so it appears in the first
    // row only because either field is enough. In the second row January 11, 21 and 31 are no
    // Mondays and stay out, and the first day to satisfy both fields is March 11.
    Case const cases[] = {
        // Both restricted: the 13th or any Friday.
        { "0 0 13 * FRI",
            { "2024-01-05 00:00:00", "2024-01-12 00:00:00", "2024-01-13 00:00:00", "2024-01-19 00:00:00" } },
        // Day of month starts with "*": both must hold (Mondays that are the 1st, 11th, 21st or 31st).
        { "0 0 */10 * MON", { "2024-03-11 00:00:00", "2024-04-01 00:00:00", "2024-07-01 00:00:00" } },
        // "?" leaves the other day field alone.
        { "0 0 0 ? * MON", { "2024-01-08 00:00:00", "2024-01-15 00:00:00" } },
        { "0 0 0 15 * ?", { "2024-01-15 00:00:00", "2024-02-15 00:00:00" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        // The start is itself a Monday midnight on the 1st, which the two `MON` rows would match.
        // It is missing from their lists because a search begins strictly after its start.
        EXPECT_EQ(upcoming(c.expression, "2024-01-01 00:00:00", c.times.size()), c.times);
    }
}

TEST(Schedule, CrossesMonthYearAndLeapDayBoundaries)
{
    struct Case {
        std::string_view expression;
        std::string_view after;
        Times times;
    };
    // Months without the wanted day are passed over, not shortened: `31` goes from January to
    // March and then to May. The row from 2096 needs a search that looks eight years ahead, since
    // 2100 has no February 29. In the last row one step of the seconds, from 23:59:45, carries
    // through minute, hour, day and month into the new year.
    Case const cases[] = {
        { "59 23 31 12 *", "2024-12-31 23:59:00", { "2025-12-31 23:59:00" } }, // strictly after
        { "59 23 31 12 *", "2024-12-31 23:58:59", { "2024-12-31 23:59:00" } },
        { "0 0 31 * *", "2024-01-31 00:00:00", { "2024-03-31 00:00:00", "2024-05-31 00:00:00" } },
        { "0 0 29 2 *", "2024-03-01 00:00:00", { "2028-02-29 00:00:00", "2032-02-29 00:00:00" } },
        { "0 0 29 2 *", "2096-03-01 00:00:00", { "2104-02-29 00:00:00" } }, // 2100 is no leap year
        { "0 0 29 2 *", "1999-01-01 00:00:00", { "2000-02-29 00:00:00" } }, // 2000 is one
        { "0 12 28-29 2 *", "2023-02-28 12:00:00", { "2024-02-28 12:00:00", "2024-02-29 12:00:00" } },
        { "0 0 1 3 *", "2024-02-29 23:59:59", { "2024-03-01 00:00:00" } },
        { "*/30 * * * * *", "2024-12-31 23:59:45", { "2025-01-01 00:00:00", "2025-01-01 00:00:30" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " after " + std::string(c.after));
        EXPECT_EQ(upcoming(c.expression, c.after, c.times.size()), c.times);
    }
}

TEST(Schedule, IsStrictlyAfterFractionalInstants)
{
    auto const schedule = parse("0 0 * * *");
    // `utc` gives whole seconds; adding or subtracting milliseconds below yields a finer instant,
    // which `next_after` has to accept.
    auto const midnight = utc("2024-01-01 00:00:00");
    // Half a second before midnight, midnight is still to come and must be found. Rounding the
    // start up to a whole second first and then searching strictly after it would skip to the next
    // day.
    EXPECT_EQ(utc_text(schedule.next_after(midnight - std::chrono::milliseconds(500))), "2024-01-01 00:00:00");
    EXPECT_EQ(utc_text(schedule.next_after(midnight)), "2024-01-02 00:00:00");
    EXPECT_EQ(utc_text(schedule.next_after(midnight + std::chrono::milliseconds(1))), "2024-01-02 00:00:00");
}

TEST(Schedule, EndsSearchesForTimesThatNeverCome)
{
    struct Case {
        std::string_view expression;
        std::string_view after;
    };
    // These expressions are well formed and must parse; it is the search that has to notice that
    // nothing follows and return. April, June, September and November have 30 days, and in the
    // last row the only remaining candidate is the start itself, which does not count.
    Case const cases[] = {
        { "0 0 30 2 *", "2024-01-01 00:00:00" }, { "0 0 31 4,6,9,11 *", "2024-01-01 00:00:00" },
        { "0 0 0 1 1 ? 2020", "2024-01-01 00:00:00" }, // a past year
        { "0 0 0 29 2 ? 2097-2099", "2024-01-01 00:00:00" }, // no leap year among them
        { "0 0 0 * * ? 2099", "2099-12-31 00:00:00" }, // the last day of the last year
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        Upcoming times(parse(c.expression), utc(c.after));
        EXPECT_EQ(times.next(), std::nullopt);
        // Asking again after the end must give the same answer, not start the search over.
        EXPECT_EQ(times.next(), std::nullopt);
    }
}

TEST(Schedule, MatchesWallClockTimes)
{
    auto const schedule = parse("0 30 9 * * MON-FRI 2024");
    // The values are year, month, day, hour, minute and second. This day is a Friday, and each
    // refused reading below breaks a single field.
    EXPECT_TRUE(schedule.matches({ 2024, 1, 5, 9, 30, 0 }));
    EXPECT_FALSE(schedule.matches({ 2024, 1, 6, 9, 30, 0 })); // Saturday
    // January 6, 2025 is a Monday, so the weekday fits and only the year can cause the refusal.
    EXPECT_FALSE(schedule.matches({ 2025, 1, 6, 9, 30, 0 })); // another year
    EXPECT_FALSE(schedule.matches({ 2024, 1, 5, 9, 30, 1 }));
    EXPECT_EQ(schedule.expression(), "0 30 9 * * MON-FRI 2024");
}

TEST(Schedule, RejectsBadExpressionsNamingTheField)
{
    struct Case {
        std::string_view expression;
        std::string_view message;
    };
    // The number of fields decides the name and range of the first one: `61` among five is a bad
    // minute, `60` among six a bad second. Names are compared by number, so `FRI-MON` is 5 to 1
    // and runs backwards. A macro counts only when it stands alone; `@hourly *` is treated as two
    // fields.
    Case const cases[] = {
        { "", "expected 5, 6 or 7 fields separated by blanks, found 0" },
        { "* * * *", "expected 5, 6 or 7 fields separated by blanks, found 4" },
        { "* * * * * * * *", "expected 5, 6 or 7 fields separated by blanks, found 8" },
        { "61 * * * *", "minute field `61`: 61 is out of the range 0-59" },
        { "60 * * * * *", "second field `60`: 60 is out of the range 0-59" },
        { "* 24 * * *", "hour field `24`: 24 is out of the range 0-23" },
        { "* * 0 * *", "day-of-month field `0`: 0 is out of the range 1-31" },
        { "* * 32 * *", "day-of-month field `32`: 32 is out of the range 1-31" },
        { "* * * 13 *", "month field `13`: 13 is out of the range 1-12" },
        { "* * * FOO *", "month field `FOO`: `FOO` is neither a number nor a month name" },
        { "* * * JANUARY *", "month field `JANUARY`: `JANUARY` is neither a number nor a month name" },
        { "* * * * 8", "day-of-week field `8`: 8 is out of the range 0-7" },
        { "* * * * MON-FUN", "day-of-week field `MON-FUN`: `FUN` is neither a number nor a day name" },
        { "*/0 * * * *", "minute field `*/0`: the step must be at least 1" },
        { "*/x * * * *", "minute field `*/x`: `x` is not a step" },
        { "*/ * * * *", "minute field `*/`: `` is not a step" },
        { "5-2 * * * *", "minute field `5-2`: the range 5-2 runs backwards" },
        { "* * * * FRI-MON", "day-of-week field `FRI-MON`: the range FRI-MON runs backwards" },
        { "1,,2 * * * *", "minute field `1,,2`: an empty list item" },
        { "1, * * * *", "minute field `1,`: an empty list item" },
        { "1- * * * *", "minute field `1-`: a value is missing" },
        { "? * * * *", "minute field `?`: `?` is only allowed in the day-of-month and day-of-week fields" },
        { "* * ?/2 * *", "day-of-month field `?/2`: `?` takes no step" },
        { "a * * * *", "minute field `a`: `a` is not a number" },
        { "-5 * * * *", "minute field `-5`: a value is missing" },
        { "99999999999 * * * *", "minute field `99999999999`: 99999999999 is out of the range 0-59" },
        { "0 0 0 1 1 ? 1969", "year field `1969`: 1969 is out of the range 1970-2099" },
        { "@reboot", "unknown cron macro `@reboot`" },
        { "@hourly *", "expected 5, 6 or 7 fields separated by blanks, found 2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expression);
        // The parser is called directly here, since the `parse` helper would report the expected
        // refusal as a failure.
        auto const parsed = Schedule::parse(c.expression);
        // The error is read on the next line, so a row that parses after all must end the test
        // here.
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

// Random expressions checked against a minute-by-minute walk: the found time matches, and no earlier minute after
// the start does.
TEST(Schedule, AgreesWithAMinuteByMinuteWalk)
{
    // One list of choices per field, in the order of a five-field expression. Changing a list
    // changes which expressions the seed below produces.
    std::vector<std::vector<std::string_view>> const forms {
        { "*", "0", "*/7", "5-40/5", "59", "1,30,45" },
        { "*", "0", "23", "*/5", "9-17", "0,12" },
        { "*", "1", "31", "29", "15-20", "*/10", "?" },
        { "*", "2", "FEB", "1-3", "*/4", "DEC", "jan,jun" },
        { "*", "0", "SAT", "MON-FRI", "5-7", "*/3", "?" },
    };
    // The fixed seed repeats the same expressions on every run with one standard library; how the
    // distribution maps the numbers is left to each implementation.
    std::mt19937 random(1217);
    // Starting late on December 30 makes the three-day walk cross both a month and a year
    // boundary.
    auto const start = utc("2023-12-30 22:10:00");
    for (int round = 0; round < 200; ++round) {
        std::string expression;
        for (auto const& choices : forms) {
            // Both bounds are inclusive, hence the `- 1`; an empty list would wrap it around to a
            // huge index.
            std::uniform_int_distribution<std::size_t> pick(0, choices.size() - 1);
            expression += std::string(choices[pick(random)]) + " ";
        }
        SCOPED_TRACE(expression);
        auto const schedule = parse(expression);
        auto const next = schedule.next_after(start);
        // The bound keeps a round to at most 4319 steps. When the next time lies beyond it, only
        // the absence of matches within three days is proved.
        auto const walk_end = start + std::chrono::days(3);
        // The start lies on a full minute and five-field expressions run at second 0, so
        // whole-minute steps meet every candidate.
        auto minute = start + std::chrono::minutes(1);
        // Without a next time `value_or` makes both limits equal, and the whole window is walked.
        while (minute < walk_end && minute < next.value_or(walk_end)) {
            ASSERT_FALSE(schedule.matches(Zone::utc().civil_at(minute))) << utc_text(minute);
            minute += std::chrono::minutes(1);
        }
        // Finding nothing is no failure in itself, because the lists can combine into dates such
        // as February 31.
        if (next) {
            EXPECT_GT(*next, start);
            EXPECT_TRUE(schedule.matches(Zone::utc().civil_at(*next)));
        }
    }
}
