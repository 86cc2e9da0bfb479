#pragma once

#include <tarn_core/json/value.hpp>

#include <string>

namespace tarn_core::json {

/// The compact JSON text of a value: no white space, map keys in their byte order, numbers as their text, strings
/// escaping only what JSON requires. Invalid UTF-8 in a string is written as U+FFFD, so the text always parses.
std::string write(Value const& value);

/// Appends the compact JSON text of a value to `output`.
void write_to(std::string& output, Value const& value);

} // namespace tarn_core::json
