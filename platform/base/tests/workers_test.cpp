/*
 * Checks how many workers the pools get for a given count of hardware threads, first over a table
 * of counts and then for the process-wide policy, which must agree with the same calculation made
 * on this machine's count.
 */
#include <platform/base/workers.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

namespace {

using platform::base::worker_policy;
using platform::base::worker_policy_for;

TEST(WorkerPolicy, SplitsTheHardwareThreadsAmongThePools)
{
    struct Case {
        unsigned hardware;
        std::size_t views;
        std::size_t runtime;
        std::size_t storage;
        std::size_t cell_runs;
    };
    // View workers are half the thread count held between 2 and 8, so 6 gives 3 and 64 gives 8. A
    // count of 0 gives the same sizes as 2; with 1, only storage drops to 1.
    Case const cases[] = {
        { 0, 2, 2, 2, 2 },
        { 1, 2, 2, 1, 2 },
        { 2, 2, 2, 2, 2 },
        { 3, 2, 3, 3, 3 },
        { 5, 2, 5, 5, 5 },
        { 6, 3, 6, 6, 6 },
        { 16, 8, 16, 16, 16 },
        { 17, 8, 17, 17, 17 },
        { 64, 8, 64, 64, 64 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.hardware);
        auto const policy = worker_policy_for(c.hardware);
        EXPECT_EQ(policy.view_workers, c.views);
        EXPECT_EQ(policy.runtime_workers, c.runtime);
        EXPECT_EQ(policy.storage_workers, c.storage);
        EXPECT_EQ(policy.cell_runs, c.cell_runs);
    }
}

TEST(WorkerPolicy, TheProcessPolicyIsSizedOnceFromThisMachine)
{
    auto const& first = worker_policy();
    // Equal addresses show that both calls return the same object.
    EXPECT_EQ(&worker_policy(), &first);
    auto const expected = worker_policy_for(std::thread::hardware_concurrency());
    EXPECT_EQ(first.view_workers, expected.view_workers);
    EXPECT_EQ(first.runtime_workers, expected.runtime_workers);
    EXPECT_EQ(first.storage_workers, expected.storage_workers);
    EXPECT_EQ(first.cell_runs, expected.cell_runs);
}

} // namespace
