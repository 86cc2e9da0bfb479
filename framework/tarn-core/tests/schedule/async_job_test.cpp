#include <tarn_core/schedule/async_job.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarn_core::datetime::DateTime;
using tarn_core::schedule::JobContext;
using tarn_core::schedule::JobScheduler;
using tarn_core::schedule::ScheduledJob;
using tarn_core::trace::CaptureSink;
using tarn_core::trace::Level;

constexpr std::int64_t ten_o_clock = 1735725600; // 2025-01-01 10:00:00 UTC

// A clock the test moves; local time is UTC so that logged times read plainly.
class FakeClock final : public tarn_core::schedule::Clock {
public:
    explicit FakeClock(std::int64_t unix_seconds)
        : m_unix_seconds(unix_seconds)
    {
    }
    [[nodiscard]] DateTime now() const override { return DateTime(m_unix_seconds, 0, 0); }
    [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(m_unix_seconds) + m_extra);
    }
    void set(std::int64_t unix_seconds) { m_unix_seconds = unix_seconds; }
    void advance(std::chrono::nanoseconds by)
    {
        m_extra += by % 1s;
        m_unix_seconds += std::chrono::duration_cast<std::chrono::seconds>(by).count();
    }

private:
    std::int64_t m_unix_seconds;
    std::chrono::nanoseconds m_extra { 0 };
};

// Every `period` seconds since the epoch; none at all when the period is 0.
class EverySchedule final : public tarn_core::schedule::Schedule {
public:
    explicit EverySchedule(std::int64_t period)
        : m_period(period)
    {
    }
    [[nodiscard]] std::optional<DateTime> next_after(DateTime const& after) const override
    {
        if (m_period == 0)
            return std::nullopt;
        return DateTime((after.unix_seconds() / m_period + 1) * m_period, 0, 0);
    }

private:
    std::int64_t m_period;
};

struct JobOptions {
    std::int64_t period { 60 };
    std::optional<std::uint64_t> remaining_ticks;
    bool immediate { false };
    bool disabled { false };

    JobOptions& every(std::int64_t seconds)
    {
        period = seconds;
        return *this;
    }
    JobOptions& remaining(std::uint64_t ticks)
    {
        remaining_ticks = ticks;
        return *this;
    }
    JobOptions& at_once()
    {
        immediate = true;
        return *this;
    }
    JobOptions& switched_off()
    {
        disabled = true;
        return *this;
    }
};

ScheduledJob make_job(std::string name, JobOptions const& options, tarn_core::schedule::JobFunction function)
{
    auto context = JobContext::create(std::move(name));
    context.remaining_ticks = options.remaining_ticks;
    context.immediate = options.immediate;
    context.disabled = options.disabled;
    return ScheduledJob { std::move(context), std::make_unique<EverySchedule>(options.period), std::move(function) };
}

std::vector<std::string> field_names(tarn_core::trace::CapturedEvent const& event)
{
    std::vector<std::string> names;
    for (auto const& [name, value] : event.fields)
        names.push_back(name);
    return names;
}

std::vector<tarn_core::trace::CapturedEvent> run_events(CaptureSink const& capture)
{
    return capture.events_of("tarn_core::schedule::context");
}

TEST(JobScheduler, JobWithTwoTicksRunsAtTwoScheduledTimesAndLeaves)
{
    auto const clock = std::make_shared<FakeClock>(ten_o_clock + 30);
    std::vector<std::int64_t> runs;
    std::vector<ScheduledJob> jobs;
    jobs.push_back(make_job(
        "minutely", JobOptions().remaining(2), [&](JobContext&) { runs.push_back(clock->now().unix_seconds()); }));
    JobScheduler scheduler(std::move(jobs), clock);
    CaptureSink capture;

    scheduler.tick(); // first sight: stamps last_tick only
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(run_events(capture).empty());
    EXPECT_EQ(scheduler.time_till_next_job(), 30s);

    clock->set(ten_o_clock + 60);
    scheduler.tick(); // the walk from last_tick finds 10:01:00
    clock->set(ten_o_clock + 120);
    scheduler.tick(); // next_tick 10:02:00 has come
    EXPECT_EQ(runs, (std::vector<std::int64_t> { ten_o_clock + 60, ten_o_clock + 120 }));
    EXPECT_TRUE(scheduler.jobs().empty());

    auto const events = run_events(capture);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].level, Level::Warn);
    EXPECT_EQ(field_names(events[0]),
        (std::vector<std::string> {
            "job_id", "job_name", "remaining_ticks", "last_tick", "next_tick", "execution_time_millis" }));
    EXPECT_EQ(events[0].field("job_name"), "minutely");
    EXPECT_EQ(events[0].field("remaining_ticks"), "1");
    EXPECT_EQ(events[0].field("last_tick"), "2025-01-01 10:00:30.000000 +0000");
    EXPECT_EQ(events[0].field("next_tick"), "2025-01-01 10:02:00.000000 +0000");
    EXPECT_EQ(events[1].field("remaining_ticks"), "0");
    EXPECT_EQ(events[1].field("last_tick"), "2025-01-01 10:01:00.000000 +0000");
    EXPECT_EQ(events[1].field("next_tick"), "2025-01-01 10:03:00.000000 +0000");
}

TEST(JobScheduler, ImmediateJobRunsAtTheFirstPassWithoutALastTick)
{
    auto const clock = std::make_shared<FakeClock>(ten_o_clock + 5);
    int runs = 0;
    std::vector<ScheduledJob> jobs;
    jobs.push_back(make_job("now", JobOptions().at_once(), [&](JobContext&) {
        ++runs;
        clock->advance(1999600us); // the run takes 1.9996 s
    }));
    JobScheduler scheduler(std::move(jobs), clock);
    CaptureSink capture;
    scheduler.tick();
    EXPECT_EQ(runs, 1);
    auto const events = run_events(capture);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(field_names(events[0]),
        (std::vector<std::string> { "job_id", "job_name", "next_tick", "execution_time_millis" }));
    EXPECT_EQ(events[0].field("execution_time_millis"), "1999");
    EXPECT_EQ(events[0].field("job_id"), scheduler.jobs()[0].context.job_id.to_string());
    ASSERT_TRUE(scheduler.jobs()[0].context.last_tick.has_value());
    EXPECT_EQ(scheduler.jobs()[0].context.last_tick->unix_seconds(), ten_o_clock + 6); // stamped after the run

    scheduler.tick(); // not due again before 10:01:00
    EXPECT_EQ(runs, 1);
}

TEST(JobScheduler, SpentAndDisabledJobsNeverRun)
{
    struct Case {
        std::string_view name;
        JobOptions options;
        bool stays;
    };
    Case const cases[] = {
        { "registered spent", JobOptions().remaining(0).at_once(), false },
        { "disabled", JobOptions().at_once().switched_off(), true },
        { "disabled with ticks", JobOptions().remaining(3).switched_off(), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const clock = std::make_shared<FakeClock>(ten_o_clock);
        int runs = 0;
        std::vector<ScheduledJob> jobs;
        jobs.push_back(make_job("job", c.options, [&](JobContext&) { ++runs; }));
        JobScheduler scheduler(std::move(jobs), clock);
        CaptureSink capture;
        for (int pass = 0; pass < 5; ++pass) {
            scheduler.tick();
            clock->advance(10min);
        }
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(capture.events().empty());
        EXPECT_EQ(scheduler.jobs().size(), c.stays ? 1U : 0U);
        if (c.stays) {
            EXPECT_EQ(scheduler.time_till_next_job(), 60s); // its schedule still shortens the wait
        }
    }
}

TEST(JobScheduler, MissedTimesRunOneAfterAnotherInOnePass)
{
    auto const clock = std::make_shared<FakeClock>(ten_o_clock + 30);
    std::vector<std::string> order;
    std::vector<ScheduledJob> jobs;
    jobs.push_back(make_job("first", JobOptions(), [&](JobContext&) { order.push_back("first"); }));
    jobs.push_back(make_job("second", JobOptions(), [&](JobContext&) { order.push_back("second"); }));
    JobScheduler scheduler(std::move(jobs), clock);
    scheduler.tick();
    clock->set(ten_o_clock + 190); // past 10:01, 10:02 and 10:03
    scheduler.tick();
    EXPECT_EQ(order, (std::vector<std::string> { "first", "first", "first", "second", "second", "second" }));
    clock->set(ten_o_clock + 240); // both due at 10:04: list order
    scheduler.tick();
    EXPECT_EQ(order.size(), 8U);
    EXPECT_EQ(order[6], "first");
    EXPECT_EQ(order[7], "second");
}

TEST(JobScheduler, CatchUpAfterALongSuspendIsCapped)
{
    auto const clock = std::make_shared<FakeClock>(ten_o_clock);
    std::size_t runs = 0;
    std::vector<ScheduledJob> jobs;
    jobs.push_back(make_job("every-second", JobOptions().every(1), [&](JobContext&) { ++runs; }));
    JobScheduler scheduler(std::move(jobs), clock);
    scheduler.tick();
    clock->advance(2h);
    CaptureSink capture;
    scheduler.tick();
    EXPECT_EQ(runs, tarn_core::schedule::max_catch_up_runs);
    auto const warnings = capture.events_of("tarn_core::schedule::context");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(
        warnings.back().field("message"), "skip the missed runs of the job `every-second` after 1000 catch-up runs");
    EXPECT_EQ(scheduler.jobs()[0].context.last_tick, clock->now());

    scheduler.tick(); // nothing left to catch up at the same moment
    EXPECT_EQ(runs, tarn_core::schedule::max_catch_up_runs);
}

TEST(JobScheduler, ErrorIsLoggedOnEveryRunUntilCleared)
{
    auto const clock = std::make_shared<FakeClock>(ten_o_clock);
    int runs = 0;
    std::vector<ScheduledJob> jobs;
    jobs.push_back(make_job("flaky", JobOptions().at_once(), [&](JobContext& context) {
        if (runs++ == 0)
            context.error = tarn_core::error::Error("x");
    }));
    JobScheduler scheduler(std::move(jobs), clock);
    CaptureSink capture;
    for (int pass = 0; pass < 3; ++pass) {
        scheduler.tick();
        clock->advance(60s);
    }
    auto const events = run_events(capture);
    ASSERT_EQ(events.size(), 3U);
    for (auto const& event : events) {
        EXPECT_EQ(event.level, Level::Error);
        EXPECT_EQ(field_names(event).front(), "message");
        EXPECT_EQ(event.field("message"), "x");
    }
}

TEST(JobScheduler, WaitIsTheNearestUpcomingTime)
{
    auto const clock = std::make_shared<FakeClock>(ten_o_clock + 30);
    auto const wait_of = [&](std::vector<ScheduledJob> jobs) {
        JobScheduler scheduler(std::move(jobs), clock);
        return std::pair(scheduler.time_till_next_job(), tarn_core::schedule::wait_before_next_pass(scheduler));
    };
    EXPECT_EQ(wait_of({}), std::pair(std::chrono::nanoseconds(500ms), std::chrono::nanoseconds(500ms)));

    std::vector<ScheduledJob> two;
    two.push_back(make_job("hourly", JobOptions().every(3600), [](JobContext&) {}));
    two.push_back(make_job("minutely", JobOptions(), [](JobContext&) {}));
    EXPECT_EQ(wait_of(std::move(two)).first, 30s);

    std::vector<ScheduledJob> with_next_tick;
    with_next_tick.push_back(make_job("soon", JobOptions().every(3600), [](JobContext&) {}));
    with_next_tick.back().context.next_tick = DateTime(ten_o_clock + 40, 0, 0);
    EXPECT_EQ(wait_of(std::move(with_next_tick)).first, 10s);

    // No upcoming time at all: the computed wait is zero and the loop idles instead of spinning.
    std::vector<ScheduledJob> never;
    never.push_back(make_job("never", JobOptions().every(0), [](JobContext&) {}));
    EXPECT_EQ(wait_of(std::move(never)), std::pair(std::chrono::nanoseconds(0), std::chrono::nanoseconds(500ms)));

    // A zero candidate (a next_tick of this very moment) gives way to a later positive one.
    std::vector<ScheduledJob> zero_first;
    zero_first.push_back(make_job("now", JobOptions().every(0), [](JobContext&) {}));
    zero_first.back().context.next_tick = clock->now();
    zero_first.push_back(make_job("minutely", JobOptions(), [](JobContext&) {}));
    EXPECT_EQ(wait_of(std::move(zero_first)).first, 30s);
}

TEST(JobScheduler, RemoveTakesOutTheFirstJobWithTheId)
{
    std::vector<ScheduledJob> jobs;
    for (std::string name : { "a", "b", "c" })
        jobs.push_back(make_job(name, JobOptions(), [](JobContext&) {}));
    auto const b_id = jobs[1].context.job_id;
    JobScheduler scheduler(std::move(jobs), std::make_shared<FakeClock>(ten_o_clock));
    EXPECT_TRUE(scheduler.remove(b_id));
    EXPECT_FALSE(scheduler.remove(b_id));
    ASSERT_EQ(scheduler.jobs().size(), 2U);
    EXPECT_EQ(scheduler.jobs()[0].context.job_name, "a");
    EXPECT_EQ(scheduler.jobs()[1].context.job_name, "c");
}

TEST(RunJobScheduler, PassesRunOnTheRuntime)
{
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    {
        tarn_core::runtime::Runtime runtime(2);
        std::vector<ScheduledJob> jobs;
        jobs.push_back(make_job("once", JobOptions().remaining(1).at_once(), [&](JobContext&) {
            {
                std::scoped_lock lock(mutex);
                ++runs;
            }
            changed.notify_all();
        }));
        tarn_core::schedule::run_job_scheduler(JobScheduler(std::move(jobs)), runtime);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return runs == 1; }));
    } // stopping the runtime drops the loop's pending timer
    EXPECT_EQ(runs, 1);
}

} // namespace
