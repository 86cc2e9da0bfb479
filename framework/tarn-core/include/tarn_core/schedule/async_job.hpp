#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/schedule/clock.hpp>
#include <tarn_core/schedule/context.hpp>
#include <tarn_core/schedule/cron_schedule.hpp>
#include <tarn_core/uuid.hpp>
#include <vector>

namespace tarn_core::schedule {

/// The work of a job: runs on a worker of the runtime with the job's context, may spawn further work, and reports
/// failure by setting the context's `error`.
using JobFunction = std::function<void(JobContext&)>;

/// A job: its context, its schedule and its function.
struct ScheduledJob {
    JobContext context;
    std::unique_ptr<Schedule const> schedule;
    JobFunction function;
};

/// The wait between passes when there is nothing to wait for.
constexpr std::chrono::milliseconds idle_poll_interval { 500 };

/// The most runs one pass makes to catch up with the times a job missed (after a suspend, for example); beyond it
/// the rest are skipped with a warning.
constexpr std::size_t max_catch_up_runs = 1000;

/// The jobs of the application, run one after another on their schedules.
class JobScheduler {
public:
    explicit JobScheduler(
        std::vector<ScheduledJob> jobs, std::shared_ptr<Clock const> clock = std::make_shared<SystemClock>())
        : m_jobs(std::move(jobs))
        , m_clock(std::move(clock))
    {
    }

    /// One pass over every job, in list order: runs each job that is due (also once for every scheduled time it
    /// missed since its last tick, up to `max_catch_up_runs`), stamps a first `last_tick` on jobs seen for the first
    /// time, and removes the jobs whose runs are spent.
    void tick();

    /// How long to wait before the next pass: the nearest upcoming time among the jobs; 500 ms without jobs; zero
    /// when no job has an upcoming time.
    [[nodiscard]] std::chrono::nanoseconds time_till_next_job() const;

    /// Removes the first job with `job_id`; whether there was one.
    bool remove(uuid::Uuid const& job_id);

    [[nodiscard]] std::vector<ScheduledJob> const& jobs() const { return m_jobs; }

private:
    void run_job(ScheduledJob& job, std::optional<datetime::DateTime> const& upcoming);
    void catch_up(ScheduledJob& job, datetime::DateTime const& now, std::optional<datetime::DateTime> const& upcoming);

    std::vector<ScheduledJob> m_jobs;
    std::shared_ptr<Clock const> m_clock;
};

/// The wait the scheduler loop keeps after a pass: `time_till_next_job`, or `idle_poll_interval` when that is zero,
/// so that jobs without an upcoming time neither make the loop spin nor stop it.
[[nodiscard]] std::chrono::nanoseconds wait_before_next_pass(JobScheduler const& scheduler);

/// Starts the scheduler loop on `runtime` and returns: a pass, then a timer wait of `wait_before_next_pass`, for as
/// long as the runtime runs. The runtime must outlive the loop.
void run_job_scheduler(JobScheduler scheduler, runtime::Runtime& runtime = runtime::shared());

} // namespace tarn_core::schedule
