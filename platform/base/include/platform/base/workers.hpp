#pragma once

#include <cstddef>

namespace platform::base {

/// How the process shares its hardware threads among its pools of workers. Every pool takes its size from here, so
/// the split is decided in one place.
struct WorkerPolicy {
    /// The views' file, parse and render work: half the hardware threads, 2 to 8.
    std::size_t view_workers { 2 };
    /// The framework's runtime (timers, HTTP, jobs): one per hardware thread, at least 2.
    std::size_t runtime_workers { 2 };
    /// The synchronous requests to storage services, whose callers wait: one per hardware thread, at least 1.
    std::size_t storage_workers { 1 };
    /// Cell runs under way at once; later runs wait their turn: one per hardware thread, at least 2.
    std::size_t cell_runs { 2 };
};

/// The policy for a machine with `hardware_threads` threads; 0 (not known) counts as 2.
[[nodiscard]] WorkerPolicy worker_policy_for(unsigned hardware_threads);

/// The process's policy, sized once at the first call from the machine's hardware threads.
[[nodiscard]] WorkerPolicy const& worker_policy();

} // namespace platform::base
