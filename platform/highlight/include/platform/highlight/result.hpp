#pragma once

#include <platform/base/result.hpp>

namespace platform::highlight {

/// A failure of the highlighter: a grammar that cannot be read or a pattern the regex engine rejects.
using base::Error;

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T>;

} // namespace platform::highlight
