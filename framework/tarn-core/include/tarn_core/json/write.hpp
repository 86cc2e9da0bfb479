#pragma once

#include <tarn_core/json/value.hpp>

#include <platform/base/json/write.hpp>

namespace tarn_core::json {

/// The compact JSON text of a value (the platform's writer): no white space, map keys in their byte order, numbers
/// as their text, invalid UTF-8 in a string written as U+FFFD so the text always parses.
using platform::base::json::write;

/// Appends the compact JSON text of a value to `output`.
using platform::base::json::write_to;

} // namespace tarn_core::json
