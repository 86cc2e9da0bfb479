#pragma once

#include <string_view>

namespace platform::javascript {

/// A script whose value is a function taking the host's URL parser and returning the context's helpers: the standard
/// operations the export and the value building use, taken before any user code can replace them, and the `URL` class.
extern std::string_view const prelude_source;

} // namespace platform::javascript
