#pragma once

// The JSON value by name only, for headers that pass it by reference.

namespace platform::base::json {
class Value;
} // namespace platform::base::json

namespace tarn_core::json {
using platform::base::json::Value;
} // namespace tarn_core::json
