#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/thread_count.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarn_core::runtime::Runtime;

// A flag that a worker raises and the test awaits, with a deadline instead of a sleep.
class Signal {
public:
    // Notifies under the lock: the waiter may destroy the signal as soon as it sees the flag.
    void raise()
    {
        std::scoped_lock lock(m_mutex);
        m_raised = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_raised; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised { false };
};

TEST(Runtime, TasksGiveBackTheirValuesFromEveryWorker)
{
    Runtime runtime(4);
    EXPECT_EQ(runtime.worker_count(), 4U);
    std::vector<tarn_core::runtime::Task<int>> tasks;
    for (int index = 0; index < 100; ++index)
        tasks.push_back(runtime.spawn_task([index] { return index * index; }));
    int sum = 0;
    for (auto& task : tasks)
        sum += TARN_ASSERT_OK(task.wait());
    EXPECT_EQ(sum, 328350);

    auto on_worker = runtime.spawn_task([&runtime] { return runtime.is_worker_thread(); });
    EXPECT_TRUE(TARN_ASSERT_OK(on_worker.wait()));
    EXPECT_FALSE(runtime.is_worker_thread());
}

TEST(Runtime, StartsWorkersAsWorkNeedsThemUpToItsCount)
{
    auto const before = test_support::thread_count();
    Runtime runtime(4);
    EXPECT_EQ(test_support::thread_count(), before); // no work yet, no worker

    // Four pieces that each wait for all four to have started: they run at once or time out.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::vector<tarn_core::runtime::Task<bool>> meeting;
    for (int index = 0; index < 4; ++index) {
        meeting.push_back(runtime.spawn_task([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            return changed.wait_for(lock, 30s, [&] { return started == 4; });
        }));
    }
    for (auto& task : meeting)
        EXPECT_TRUE(TARN_ASSERT_OK(task.wait()));
    EXPECT_EQ(test_support::thread_count(), before + 4);

    // More work than workers: it queues for the four.
    std::vector<tarn_core::runtime::Task<int>> queued;
    for (int index = 0; index < 20; ++index)
        queued.push_back(runtime.spawn_task([index] { return index; }));
    int sum = 0;
    for (auto& task : queued)
        sum += TARN_ASSERT_OK(task.wait());
    EXPECT_EQ(sum, 190);
    EXPECT_EQ(test_support::thread_count(), before + 4);
}

TEST(Runtime, ThrowingWorkIsReportedAndTheWorkersGoOn)
{
    tarn_core::trace::CaptureSink capture;
    Runtime runtime(1);

    auto failed = runtime.spawn_task([]() -> int { throw std::runtime_error("boom"); });
    auto const outcome = failed.wait();
    ASSERT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.error().message(), "the task ended with an exception: boom");

    runtime.spawn([] { throw std::runtime_error("lost"); });
    auto after = runtime.spawn_task([] { return 7; }); // the single worker survived
    EXPECT_EQ(TARN_ASSERT_OK(after.wait()), 7);
    auto const events = capture.events_of("tarn_core::runtime");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, tarn_core::trace::Level::Error);
    EXPECT_EQ(events[0].field("message"), "a spawned task ended with an exception: lost");
}

TEST(Runtime, TimersRunMoveOnlyWorkOnAWorker)
{
    Runtime runtime(2);
    Signal ran;
    std::atomic<bool> on_worker { false };
    auto owned = std::make_unique<int>(5);
    runtime.run_after(1ms, [&, owned = std::move(owned)] {
        on_worker = runtime.is_worker_thread() && *owned == 5;
        ran.raise();
    });
    ASSERT_TRUE(ran.wait());
    EXPECT_TRUE(on_worker.load());
}

TEST(Runtime, StoppingDropsTimersNotYetDue)
{
    auto const captured = std::make_shared<int>(1);
    std::atomic<bool> ran { false };
    {
        Runtime runtime(1);
        runtime.run_after(1h, [captured, &ran] { ran = true; });
        EXPECT_EQ(captured.use_count(), 2);
    }
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(captured.use_count(), 1); // the dropped work released what it held
}

TEST(Runtime, BlockOnWaitsForWorkOnTheSharedRuntime)
{
    auto const value = tarn_core::runtime::block_on([] {
        // Work may spawn more work and wait for it.
        return tarn_core::runtime::spawn_task([] { return 20; }).wait().value() + 1;
    });
    EXPECT_EQ(TARN_ASSERT_OK(value), 21);
    EXPECT_GE(tarn_core::runtime::shared().worker_count(), 2U);
}

} // namespace
