#pragma once

// The framework's JSON value is the platform's one JSON value: numbers kept as their text, map keys in byte order.
#include <platform/base/json/value.hpp>

namespace tarn_core::json {

using platform::base::json::Array;
using platform::base::json::Kind;
using platform::base::json::Map;
using platform::base::json::MapEntry;
using platform::base::json::Number;
using platform::base::json::Value;

} // namespace tarn_core::json
