#pragma once

#include <platform/base/result.hpp>

namespace platform::duckdb {

/// A failure of the DuckDB layer: the engine's own message, or what this layer could not do.
using base::Error;

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T>;

} // namespace platform::duckdb
