#include "platform/reactive/worker_pool.hpp"

#include <gtest/gtest.h>
#include <test_support/thread_count.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::reactive {

namespace {

    using namespace std::chrono_literals;

    // Jobs that each wait, up to a deadline, for `expected` of them to have started; `met` counts those that saw it.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int expected { 0 };
        int started { 0 };
        int finished { 0 };
        int met { 0 };

        void attend()
        {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            if (changed.wait_for(lock, 30s, [&] { return started >= expected; }))
                ++met;
            ++finished;
            changed.notify_all();
        }

        bool wait_for_finished(int count)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 60s, [&] { return finished == count; });
        }
    };

} // namespace

TEST(WorkerPool, StartsThreadsAsJobsNeedThemUpToItsCount)
{
    auto const before = test_support::thread_count();
    Meeting meeting;
    meeting.expected = 3;
    {
        WorkerPool pool(3);
        EXPECT_EQ(test_support::thread_count(), before); // no job yet, no thread

        for (int index = 0; index < 3; ++index)
            pool.submit([&] { meeting.attend(); });
        ASSERT_TRUE(meeting.wait_for_finished(3));
        EXPECT_EQ(meeting.met, 3); // the three ran at once
        EXPECT_EQ(test_support::thread_count(), before + 3);

        // More jobs than threads: they queue for the three, which run them all.
        for (int index = 0; index < 12; ++index)
            pool.submit([&] { meeting.attend(); });
        ASSERT_TRUE(meeting.wait_for_finished(15));
        EXPECT_EQ(test_support::thread_count(), before + 3);
    }
    EXPECT_EQ(test_support::thread_count_once_ended(before), before); // joined
}

} // namespace platform::reactive
