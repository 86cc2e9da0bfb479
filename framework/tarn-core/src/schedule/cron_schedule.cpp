/*
 * Turns cron text into a schedule tied to one time zone and asks it for the next matching time
 * after a given one, converting from DateTime to the system clock and back.
 */
#include "tarn_core/schedule/cron_schedule.hpp"

#include <chrono>
#include <string>

namespace tarn_core::schedule {

Result<CronSchedule> CronSchedule::parse(std::string_view expression)
{
    return parse_in(expression, platform::cron::Zone::local());
}

Result<CronSchedule> CronSchedule::parse_in(std::string_view expression, platform::cron::Zone zone)
{
    auto parsed = platform::cron::Schedule::parse(expression);
    if (parsed.is_error())
        return error::Error("invalid cron expression `" + std::string(expression) + "`: " + parsed.error().message);
    return CronSchedule(parsed.release_value(), std::move(zone));
}

std::optional<datetime::DateTime> CronSchedule::next_after(datetime::DateTime const& after) const
{
    // Seconds and nanoseconds are added up before the cast, which drops what is finer than the
    // system clock's tick.
    auto const instant
        = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(after.unix_seconds()) + std::chrono::nanoseconds(after.nanoseconds())));
    auto const next = m_schedule.next_after(instant, m_zone);
    if (!next)
        return std::nullopt;
    return datetime::DateTime::from_unix(next->time_since_epoch().count(), 0);
}

} // namespace tarn_core::schedule
