/*
 * Converts between calendar fields and instants as a UTC clock reads them; `utc_civil` undoes
 * `as_if_utc` for a valid date and time.
 */
#include "civil.hpp"

namespace platform::cron {

std::chrono::sys_seconds as_if_utc(CivilTime const& civil)
{
    auto const date = std::chrono::year_month_day(
        std::chrono::year(civil.year), std::chrono::month(civil.month), std::chrono::day(civil.day));
    return std::chrono::sys_days(date) + std::chrono::hours(civil.hour) + std::chrono::minutes(civil.minute)
        + std::chrono::seconds(civil.second);
}

CivilTime utc_civil(std::chrono::sys_seconds instant)
{
    // Rounding down rather than towards zero keeps the time of day non-negative before 1970: one
    // second before the epoch becomes 23:59:59 on 31 December 1969.
    auto const day = std::chrono::floor<std::chrono::days>(instant);
    auto const date = std::chrono::year_month_day(day);
    auto const time = std::chrono::hh_mm_ss<std::chrono::seconds>(instant - day);
    return CivilTime { static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
        static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count()) };
}

} // namespace platform::cron
