#pragma once

#include <optional>
#include <platform/cron/schedule.hpp>
#include <platform/cron/zone.hpp>
#include <string_view>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/result.hpp>

namespace tarn_core::schedule {

/// The times at which a job is due.
class Schedule {
public:
    virtual ~Schedule() = default;
    /// The first scheduled time strictly after `after`; none when there is no later time.
    [[nodiscard]] virtual std::optional<datetime::DateTime> next_after(datetime::DateTime const& after) const = 0;
};

/// The times of a cron expression, read on the local wall clock.
class CronSchedule final : public Schedule {
public:
    /// Parses a cron expression of 5 to 7 fields (or a macro such as @daily); fails with "invalid cron expression
    /// `<expression>`: <reason>".
    static Result<CronSchedule> parse(std::string_view expression);

    /// The same expression read in `zone` instead of the local zone.
    static Result<CronSchedule> parse_in(std::string_view expression, platform::cron::Zone zone);

    [[nodiscard]] std::optional<datetime::DateTime> next_after(datetime::DateTime const& after) const override;

private:
    CronSchedule(platform::cron::Schedule schedule, platform::cron::Zone zone)
        : m_schedule(std::move(schedule))
        , m_zone(std::move(zone))
    {
    }

    platform::cron::Schedule m_schedule;
    platform::cron::Zone m_zone;
};

} // namespace tarn_core::schedule
