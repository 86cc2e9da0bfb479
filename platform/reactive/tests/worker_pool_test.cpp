#include "platform/reactive/worker_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::reactive {

namespace {

    using namespace std::chrono_literals;

    // The threads of this process.
    std::size_t thread_count()
    {
        std::error_code error;
        std::size_t count = 0;
        for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
             task.increment(error))
            ++count;
        return count;
    }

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
    auto const before = thread_count();
    Meeting meeting;
    meeting.expected = 3;
    {
        WorkerPool pool(3);
        EXPECT_EQ(thread_count(), before); // no job yet, no thread

        for (int index = 0; index < 3; ++index)
            pool.submit([&] { meeting.attend(); });
        ASSERT_TRUE(meeting.wait_for_finished(3));
        EXPECT_EQ(meeting.met, 3); // the three ran at once
        EXPECT_EQ(thread_count(), before + 3);

        // More jobs than threads: they queue for the three, which run them all.
        for (int index = 0; index < 12; ++index)
            pool.submit([&] { meeting.attend(); });
        ASSERT_TRUE(meeting.wait_for_finished(15));
        EXPECT_EQ(thread_count(), before + 3);
    }
    EXPECT_EQ(thread_count(), before); // joined
}

} // namespace platform::reactive
