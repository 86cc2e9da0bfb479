#pragma once

#include <platform/base/result.hpp>

namespace platform::webview {

/// A failure of the window layer: what could not be done and why.
using base::Error;

/// A value or an `Error`; shaped like the framework's result so its try-macro accepts it.
template<typename T> using Result = base::Result<T>;

} // namespace platform::webview
