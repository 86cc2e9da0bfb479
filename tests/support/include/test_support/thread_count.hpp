#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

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

} // namespace test_support
