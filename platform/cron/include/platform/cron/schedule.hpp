#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <platform/cron/result.hpp>
#include <platform/cron/zone.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cron {

/// The times a cron expression names. The expression has 5 fields (minute, hour, day of month, month, day of week),
/// 6 (a leading second) or 7 (and a trailing year), separated by blanks; or is one of @yearly, @annually, @monthly,
/// @weekly, @daily, @midnight and @hourly.
///
/// Each field is a comma-separated list of `*`, a value, or a range `a-b`, each optionally followed by a step `/n`
/// (`a/n` runs from a to the field's end). Months take JAN to DEC, days of the week SUN to SAT (0 or 7 is Sunday),
/// both in any letter case. `?` in the day-of-month or day-of-week field means "any", like `*`. When both day fields
/// are restricted (neither starts with `*` nor is `?`), a day matches when either matches, as in classic cron.
/// Years run from 1970 to 2099. Without a seconds field, times fall on second 0.
class Schedule {
public:
    /// Parses `expression`; fails with an `Error` that names the field, its text and what is wrong with it, for
    /// instance "minute field `61`: 61 is out of the range 0-59".
    static Result<Schedule> parse(std::string_view expression);

    /// The expression as given.
    std::string const& expression() const { return m_expression; }

    /// The first scheduled time strictly after `after`, read on the wall clock of `zone`; none when the expression
    /// never matches again (such as the 30th of February, or a past year). The search is bounded: any calendar pattern
    /// recurs within 400 years, so a schedule that has no time within them has none at all.
    std::optional<std::chrono::sys_seconds> next_after(
        std::chrono::system_clock::time_point after, Zone const& zone = Zone::utc()) const;

    /// Whether the wall-clock time `civil` is one of the schedule's times.
    bool matches(CivilTime const& civil) const;

private:
    Schedule() = default;
    std::optional<CivilTime> next_civil_from(CivilTime const& start) const;
    bool matches_day(int year, unsigned month, unsigned day) const;

    std::string m_expression;
    std::bitset<60> m_seconds;
    std::bitset<60> m_minutes;
    std::bitset<24> m_hours;
    std::bitset<32> m_days_of_month; // bit 0 unused
    std::bitset<13> m_months; // bit 0 unused
    std::bitset<7> m_days_of_week; // bit 0 is Sunday
    std::vector<bool> m_years; // from `first_year`; empty when the expression has no year field
    bool m_day_of_month_restricted = false;
    bool m_day_of_week_restricted = false;
};

/// The scheduled times after a start instant, one after another in increasing order.
class Upcoming {
public:
    /// The times of `schedule` (copied) strictly after `after` in `zone`.
    Upcoming(Schedule schedule, std::chrono::system_clock::time_point after, Zone zone = Zone::utc());

    /// The next time, none once the schedule has no more.
    std::optional<std::chrono::sys_seconds> next();

private:
    Schedule m_schedule;
    Zone m_zone;
    std::chrono::system_clock::time_point m_cursor;
    bool m_exhausted = false;
};

} // namespace platform::cron
