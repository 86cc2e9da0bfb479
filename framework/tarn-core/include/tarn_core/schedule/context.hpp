#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/error.hpp>
#include <tarn_core/schedule/clock.hpp>
#include <tarn_core/uuid.hpp>

namespace tarn_core::schedule {

/// The state of one job, shared by its job function and the scheduler.
struct JobContext {
    /// Runs still allowed; none means unlimited, a present 0 means the job is spent.
    std::optional<std::uint64_t> remaining_ticks;
    /// Set by the job function to report a failed run; read after each run and never cleared by the scheduler.
    std::optional<error::Error> error;
    /// When the current (or last) run started, on the monotonic clock.
    std::chrono::steady_clock::time_point start_instant;
    /// The job's name, fixed for the life of the process.
    std::string job_name;
    /// The job's id; `JobScheduler::remove` finds the job by it.
    uuid::Uuid job_id;
    /// When the last run finished, or when the scheduler first saw the job.
    std::optional<datetime::DateTime> last_tick;
    /// The first scheduled time after the moment the current run was decided.
    std::optional<datetime::DateTime> next_tick;
    /// A disabled job never runs.
    bool disabled { false };
    /// The job runs at the scheduler's first pass instead of waiting for its first scheduled time.
    bool immediate { false };

    /// A context with a new version 7 id, unlimited runs and no ticks.
    static JobContext create(std::string job_name);

    /// Whether the job is due by its own ticks at `now`: on a first pass when `immediate`, else when `next_tick`
    /// has come.
    [[nodiscard]] bool is_ready(datetime::DateTime const& now) const;

    /// After a run: lowers `remaining_ticks`, logs the run under `tarn_core::schedule::context` (ERROR with the
    /// error's text when `error` is set, else WARN) with `job_id`, `job_name`, `remaining_ticks`, `last_tick`,
    /// `next_tick` and `execution_time_millis` (absent values left out), then sets `last_tick` to now.
    void finish(Clock const& clock);
};

} // namespace tarn_core::schedule
