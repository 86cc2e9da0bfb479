#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::cell {

/// The value of a `value` cell: with a resolved source in `message`, that text read as `base64_decode_value` reads
/// it; otherwise the input's parsed value. Fails with the JSON reader's message when there is no value. Records the
/// run in `message` (`CellMessage::finish`).
[[nodiscard]] Result<value::Value> evaluate_value_cell(ValueInput const& input, CellMessage& message);

} // namespace vela_notebook::cell
