/*
 * Runs scheduled jobs in passes on a runtime. Each pass calls tick, which runs due jobs, makes up
 * for missed times and drops jobs with no runs left; the wait until the next pass is then worked
 * out and a timer armed. The timer is armed only after tick returns, so passes of one loop do not
 * overlap, and job functions are called one after another within a pass.
 */
#include "tarn_core/schedule/async_job.hpp"

#include <tarn_core/trace/tracing.hpp>

#include <algorithm>
#include <memory>
#include <string>

namespace tarn_core::schedule {

namespace {

    constexpr std::string_view context_target = "tarn_core::schedule::context";

    // A job without a tick count has no limit and is never spent.
    bool is_spent(JobContext const& context)
    {
        return context.remaining_ticks && *context.remaining_ticks == 0;
    }

    std::chrono::nanoseconds between(datetime::DateTime const& later, datetime::DateTime const& earlier)
    {
        // The nanosecond parts are subtracted as signed numbers because the difference may be
        // negative: from 10.9 s to 12.1 s is 2 s minus 800,000,000 ns, or 1.2 s.
        return std::chrono::seconds(later.unix_seconds() - earlier.unix_seconds())
            + std::chrono::nanoseconds(
                static_cast<std::int64_t>(later.nanoseconds()) - static_cast<std::int64_t>(earlier.nanoseconds()));
    }

    // The scheduler task: a pass, then a timer wait, again and again. The pending timer holds the loop, so the loop
    // ends when its runtime drops the timer.
    class SchedulerLoop : public std::enable_shared_from_this<SchedulerLoop> {
    public:
        SchedulerLoop(JobScheduler scheduler, runtime::Runtime& runtime)
            : m_scheduler(std::move(scheduler))
            , m_runtime(runtime)
        {
        }

        void pass()
        {
            m_scheduler.tick();
            // The callback owns the loop through shared_from_this, so the loop must already be
            // held by a shared_ptr when this runs.
            m_runtime.run_after(wait_before_next_pass(m_scheduler), [self = shared_from_this()] { self->pass(); });
        }

    private:
        JobScheduler m_scheduler;
        // Held by reference: the runtime must outlive the loop.
        runtime::Runtime& m_runtime;
    };

} // namespace

void JobScheduler::run_job(ScheduledJob& job, std::optional<datetime::DateTime> const& upcoming)
{
    // The start instant and next tick are set before the call because the job function receives
    // this context.
    job.context.start_instant = m_clock->monotonic_now();
    job.context.next_tick = upcoming;
    job.function(job.context);
    job.context.finish(*m_clock);
}

void JobScheduler::catch_up(
    ScheduledJob& job, datetime::DateTime const& now, std::optional<datetime::DateTime> const& upcoming)
{
    auto& context = job.context;
    // A disabled job skips every missed time, so walking them would change nothing.
    if (context.disabled)
        return;
    // Needs last_tick to be set; tick sees to that by giving a job without one its first mark
    // instead of calling here. The copy fixes where the walk starts, whatever the runs do to the
    // context.
    auto const from = *context.last_tick;
    std::size_t runs = 0;
    // One run for each missed time up to and including now. On an hourly schedule last ticked at
    // 09:00, a pass at 12:30 runs for 10:00, 11:00 and 12:00, if the limits below allow, and 13:00
    // ends the walk.
    for (auto time = job.schedule->next_after(from); time && *time <= now; time = job.schedule->next_after(*time)) {
        if (is_spent(context))
            return;
        if (runs == max_catch_up_runs) {
            // After a long suspend a frequent schedule could keep one pass busy for hours; the rest is skipped.
            TARN_WARN(context_target,
                { "message",
                    "skip the missed runs of the job `" + context.job_name + "` after "
                        + std::to_string(max_catch_up_runs) + " catch-up runs" },
                { "job_id", context.job_id.to_string() }, { "job_name", context.job_name });
            // Moves the mark to now, or the next pass would walk the skipped times again.
            context.last_tick = now;
            return;
        }
        run_job(job, upcoming);
        ++runs;
    }
}

void JobScheduler::tick()
{
    // Ids are gathered and removed after the loop, since erasing a job inside it would upset the
    // iteration.
    std::vector<uuid::Uuid> spent;
    for (auto& job : m_jobs) {
        auto& context = job.context;
        // Read again for each job, so time used by earlier jobs in the pass counts.
        auto const now = m_clock->now();
        auto const upcoming = job.schedule->next_after(now);
        if (context.is_ready(now) && !context.disabled && !is_spent(context))
            run_job(job, upcoming);
        else if (!context.last_tick)
            context.last_tick = now;
        else
            catch_up(job, now, upcoming);
        if (is_spent(context))
            spent.push_back(context.job_id);
    }
    for (auto const& id : spent)
        remove(id);
}

std::chrono::nanoseconds JobScheduler::time_till_next_job() const
{
    if (m_jobs.empty())
        return idle_poll_interval;
    std::chrono::nanoseconds best { 0 };
    auto const consider = [&](std::chrono::nanoseconds candidate) {
        // Zero stands for no candidate yet, so the first one replaces it and later ones must be
        // shorter.
        if (best == std::chrono::nanoseconds::zero() || candidate < best)
            best = candidate;
    };
    auto const pass_time = m_clock->now();
    for (auto const& job : m_jobs) {
        if (job.context.next_tick) {
            auto const now = m_clock->now();
            // A tick already past is left out; its negative wait would otherwise win as the
            // shortest.
            if (*job.context.next_tick >= now)
                consider(between(*job.context.next_tick, now));
        }
        if (auto const next = job.schedule->next_after(pass_time))
            consider(between(*next, pass_time));
    }
    return best;
}

bool JobScheduler::remove(uuid::Uuid const& job_id)
{
    auto const found = std::find_if(
        m_jobs.begin(), m_jobs.end(), [&](ScheduledJob const& job) { return job.context.job_id == job_id; });
    if (found == m_jobs.end())
        return false;
    m_jobs.erase(found);
    return true;
}

std::chrono::nanoseconds wait_before_next_pass(JobScheduler const& scheduler)
{
    auto const wait = scheduler.time_till_next_job();
    // A zero wait would fire the timer at once and keep a worker spinning, so the idle interval
    // takes its place.
    return wait > std::chrono::nanoseconds::zero() ? wait : idle_poll_interval;
}

void run_job_scheduler(JobScheduler scheduler, runtime::Runtime& runtime)
{
    // Shared ownership keeps the loop alive after this function returns, first through the spawned
    // work and then through each timer.
    auto loop = std::make_shared<SchedulerLoop>(std::move(scheduler), runtime);
    runtime.spawn([loop] { loop->pass(); });
}

} // namespace tarn_core::schedule
