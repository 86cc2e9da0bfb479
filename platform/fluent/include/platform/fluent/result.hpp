#pragma once

#include <platform/base/result.hpp>

namespace platform::fluent {

/// A failure of the Fluent layer: what could not be parsed or added, in words.
using base::Error;

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T>;

} // namespace platform::fluent
