#pragma once

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>

#include <platform/base/json/parse.hpp>

#include <cstddef>
#include <string_view>

namespace tarn_core::json {

/// The deepest nesting of arrays and maps that `parse` accepts.
constexpr std::size_t max_nesting_depth = platform::base::json::default_max_nesting_depth;

/// Parses one JSON text with the platform's reader (RFC 8259: UTF-8 checked, escapes and surrogate pairs checked,
/// white space around the value only). Fails with "invalid JSON: <reason> at line <n> column <n>" (column in bytes,
/// both from 1); never crashes on any input.
Result<Value> parse(std::string_view text);

} // namespace tarn_core::json
