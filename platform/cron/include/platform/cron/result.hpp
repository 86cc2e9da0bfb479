#pragma once

#include <platform/base/result.hpp>

namespace platform::cron {

/// A failure of the cron layer: which part of an expression is wrong and why, or an unknown time zone.
using base::Error;

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T>;

} // namespace platform::cron
