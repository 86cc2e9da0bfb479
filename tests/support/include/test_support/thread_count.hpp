#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <thread>

namespace test_support {

/// The threads of this process now (its tasks under /proc/self/task); 0 where the folder cannot be read.
inline std::size_t thread_count()
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return count;
}

/// The threads of this process once those that have ended are gone, waiting up to `within` for the count to fall to
/// `expected`: a joined thread can still be listed for a moment, as the kernel releases it after its join returns.
/// The count then, which is above `expected` while more threads still run.
inline std::size_t thread_count_once_ended(
    std::size_t expected, std::chrono::milliseconds within = std::chrono::milliseconds(2000))
{
    auto const until = std::chrono::steady_clock::now() + within;
    auto count = thread_count();
    while (count > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = thread_count();
    }
    return count;
}

} // namespace test_support
