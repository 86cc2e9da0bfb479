#pragma once

#include <vela_notebook/value/value.hpp>

#include <optional>
#include <string_view>

namespace vela_notebook::value {

/// The pattern of a reference parameter, "^\#\{\s*([0-9A-Za-z_\.]+)\s*\}$", compiled on first use and shared by all
/// threads; a failure to compile it stops the process with "fail to create a regex for the reference parameters".
/// Returns the referenced name when the whole text is one reference, else none.
[[nodiscard]] std::optional<std::string_view> reference_name(std::string_view text);

/// Replaces every string inside `value` that is a reference by the entry of that name taken out of `lookup` (lists in
/// order, dicts in key order); a name `lookup` does not hold (any more) leaves the text as it is. Names are single
/// keys, dots included.
void resolve_value_references(Value& value, Dict& lookup);

/// Takes the entry `key` out of `dict` and returns its value with references resolved against `lookup`; none, and
/// nothing changed, when `dict` has no such entry.
[[nodiscard]] std::optional<Value> resolve_references(Dict& dict, std::string_view key, Dict& lookup);

} // namespace vela_notebook::value
