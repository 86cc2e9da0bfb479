#pragma once

// The errors of a script stopped at one of its limits, the same whether the context or the helper's parent stops it.

#include <platform/javascript/result.hpp>

#include <chrono>
#include <cstddef>

namespace platform::javascript {

/// "the script ran longer than <limit> and was stopped", a `TimeLimit` error.
Error time_limit_error(std::chrono::milliseconds limit);

/// "the script used more than <limit> MiB of memory and was stopped", a `MemoryLimit` error.
Error memory_limit_error(std::size_t limit);

} // namespace platform::javascript
