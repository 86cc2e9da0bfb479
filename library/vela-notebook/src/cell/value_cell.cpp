#include "cell/value_cell.hpp"

#include <vela_notebook/cell/detect.hpp>
#include <vela_notebook/value/read.hpp>

#include <string>

namespace vela_notebook::cell {

Result<value::Value> evaluate_value_cell(ValueInput const& input, CellMessage& message)
{
    auto const source = message.source_or(input.text);
    auto value = message.resolved_source ? base64_decode_value(*message.resolved_source).value : input.value;
    message.finish(value.has_value());
    if (value)
        return std::move(*value);
    // Neither base64 nor JSON: the JSON reader's message says where the text went wrong.
    auto json = value::value_from_json_text(source);
    return error::notebook_error(json.is_error() ? json.error().to_string() : std::string("invalid value"));
}

} // namespace vela_notebook::cell
