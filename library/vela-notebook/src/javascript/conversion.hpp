#pragma once

// Notebook values and the script layer's value trees.

#include <cstdint>
#include <platform/javascript/script_value.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::javascript {

/// A script number in integer form within the signed 32-bit range, a big integer beyond it.
[[nodiscard]] platform::javascript::ScriptValue int_to_js(std::int64_t integer);

/// The script value handed to a script for `value`: null, a boolean, `int_to_js`, a float-form number, a string, a
/// `Uint8Array` over a copy of bytes, an `Array` of a list, a `Map` of a dict (in key order).
[[nodiscard]] platform::javascript::ScriptValue value_to_js(value::Value const& value);

/// The notebook value of an exported script value: undefined and null as null; integer-form numbers as integers and
/// float-form ones as floats; big integers (already wrapped to 64 bits) as integers; symbols as "Symbol(description)";
/// `Uint8Array` contents as bytes; arrays as lists; ordinary objects and maps as dicts (a later key replaces an
/// earlier one).
[[nodiscard]] value::Value js_value_to_value(platform::javascript::ScriptValue const& value);

} // namespace vela_notebook::javascript
