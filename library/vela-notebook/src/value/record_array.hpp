#pragma once

#include <tarn_core/json/value.hpp>

namespace vela_notebook::value {

/// The first array of records in a JSON document: the value itself when it is an array whose first element is an
/// object, else the first such array found searching an object's members in key order, depth first. Null when there
/// is none (an empty array and an array of other values do not count). The result points into `json`.
[[nodiscard]] tarn_core::json::Value const* find_record_array(tarn_core::json::Value const& json);

} // namespace vela_notebook::value
