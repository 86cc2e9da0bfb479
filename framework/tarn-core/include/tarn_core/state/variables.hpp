#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::state {

/// Reads one environment variable: its value when it is set and is valid UTF-8 text (an empty value counts as set),
/// none otherwise. The start-up builders take one so that they can run against any environment.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// A lookup over the environment of this process.
[[nodiscard]] VariableLookup process_variables();

} // namespace tarn_core::state
