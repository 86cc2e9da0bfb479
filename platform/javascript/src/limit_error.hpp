#pragma once

// The errors of a script: the value it threw, and the errors of a script stopped at one of its limits, the same
// whether the context or the helper's parent stops it.

#include "jsc.hpp"

#include <platform/javascript/result.hpp>

#include <chrono>
#include <cstddef>

namespace platform::javascript {

/// The error of a value a script threw: an engine error's name, message, line and stack; any other value's text. An
/// `Engine` error when there is no value.
Error thrown_error(JSContextRef context, JSValueRef exception);

/// "the script ran longer than <limit> and was stopped", a `TimeLimit` error.
Error time_limit_error(std::chrono::milliseconds limit);

/// "the script used more than <limit> MiB of memory and was stopped", a `MemoryLimit` error.
Error memory_limit_error(std::size_t limit);

} // namespace platform::javascript
