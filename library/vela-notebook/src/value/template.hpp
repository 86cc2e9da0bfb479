#pragma once

#include <platform/template/engine.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::value {

/// The template engine's value of `value`: lists and dicts element by element, bytes (which templates cannot show)
/// undefined.
[[nodiscard]] platform::template_engine::Value value_to_template(Value const& value);

/// The entries of `dict` as the names a template sees.
[[nodiscard]] platform::template_engine::Value::Map dict_to_template(Dict const& dict);

} // namespace vela_notebook::value
