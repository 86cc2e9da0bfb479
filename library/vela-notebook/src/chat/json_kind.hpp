#pragma once

#include <tarn_core/json/forward.hpp>

#include <string>

namespace vela_notebook::chat {

/// How the JSON readers' "invalid type" errors name a value: "null", "boolean `true`", "integer `5`", "floating point
/// `1.5`", "string \"x\"", "sequence" or "map".
[[nodiscard]] std::string describe_json(tarn_core::json::Value const& value);

} // namespace vela_notebook::chat
