/*
 * Converts between UTC date texts and instants, so that tests can write their inputs and expected
 * results as plain strings.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cron::testing {

// "YYYY-MM-DD HH:MM:SS" in UTC, read with sscanf so the tests do not depend on the code under test.
inline std::chrono::sys_seconds utc(std::string_view text)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The copy supplies the terminating zero that `sscanf` needs and a `string_view` does not
    // promise. The count of fields read is not checked, so callers must pass a complete text.
    std::sscanf(std::string(text).c_str(), "%d-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second);
    auto const date
        = std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day));
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute)
        + std::chrono::seconds(second);
}

inline std::string utc_text(std::optional<std::chrono::sys_seconds> instant)
{
    if (!instant)
        return "none";
    // Rounding down instead of towards zero keeps the time of day non-negative before 1970: one
    // second before the epoch is 23:59:59 of the previous day.
    auto const day = std::chrono::floor<std::chrono::days>(*instant);
    auto const date = std::chrono::year_month_day(day);
    auto const time = std::chrono::hh_mm_ss<std::chrono::seconds>(*instant - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buffer;
}

} // namespace platform::cron::testing
