/*
 * Derives four worker counts from the hardware thread count and computes them once per process.
 */
#include <platform/base/workers.hpp>

#include <algorithm>
#include <thread>

namespace platform::base {

WorkerPolicy worker_policy_for(unsigned hardware_threads)
{
    // The standard library reports 0 when the count is unknown.
    std::size_t const hardware = hardware_threads == 0 ? 2 : hardware_threads;
    // 1 thread gives 2, 2, 1, 2; 32 threads give 8, 32, 32, 32.
    return WorkerPolicy {
        .view_workers = std::clamp<std::size_t>(hardware / 2, 2, 8),
        .runtime_workers = std::max<std::size_t>(hardware, 2),
        .storage_workers = hardware,
        .cell_runs = std::max<std::size_t>(hardware, 2),
    };
}

WorkerPolicy const& worker_policy()
{
    static WorkerPolicy const policy = worker_policy_for(std::thread::hardware_concurrency());
    return policy;
}

} // namespace platform::base
