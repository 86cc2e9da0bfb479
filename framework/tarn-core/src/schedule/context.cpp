/*
 * Decides when a scheduled job is due and records the end of a run. create gives a job its name
 * and a fresh id, is_ready compares the schedule with the time passed in, and finish counts the
 * run down, logs it and stamps last_tick. That stamp feeds back into is_ready, where it ends the
 * immediate start.
 */
#include "tarn_core/schedule/context.hpp"

#include <tarn_core/trace/tracing.hpp>

#include <string>

namespace tarn_core::schedule {

namespace {

    constexpr std::string_view context_target = "tarn_core::schedule::context";

    std::optional<std::string> tick_text(std::optional<datetime::DateTime> const& tick)
    {
        if (!tick)
            return std::nullopt;
        return tick->to_string();
    }

} // namespace

JobContext JobContext::create(std::string job_name)
{
    JobContext context;
    context.job_name = std::move(job_name);
    context.job_id = uuid::Uuid::now_v7();
    return context;
}

bool JobContext::is_ready(datetime::DateTime const& now) const
{
    // An immediate job is due at once until finish sets last_tick; after that next_tick alone
    // decides.
    if (immediate && !last_tick)
        return true;
    return next_tick && *next_tick <= now;
}

void JobContext::finish(Clock const& clock)
{
    if (remaining_ticks && *remaining_ticks > 0)
        --*remaining_ticks;

    auto const elapsed = clock.monotonic_now() - start_instant;
    // A negative span is logged as 0, since the cast to unsigned would turn -1 into a huge number.
    auto const millis = elapsed.count() < 0
        ? 0
        : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    if (error) {
        TARN_ERROR(context_target, { "message", error->to_string() }, { "job_id", job_id.to_string() },
            { "job_name", job_name }, { "remaining_ticks", remaining_ticks }, { "last_tick", tick_text(last_tick) },
            { "next_tick", tick_text(next_tick) }, { "execution_time_millis", millis });
    } else {
        TARN_WARN(context_target, { "job_id", job_id.to_string() }, { "job_name", job_name },
            { "remaining_ticks", remaining_ticks }, { "last_tick", tick_text(last_tick) },
            { "next_tick", tick_text(next_tick) }, { "execution_time_millis", millis });
    }
    // Set after the logging, so the log line still carries the previous run's time.
    last_tick = clock.now();
}

} // namespace tarn_core::schedule
