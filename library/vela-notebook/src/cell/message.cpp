/*
 * Times a cell run and hands a failed result over to its Output. Call prepare first: finish and
 * take_cell_output both measure from the started_at it stamps, on a steady clock that wall-clock
 * changes don't affect.
 */
#include <vela_notebook/cell/message.hpp>

namespace vela_notebook::cell {

CellMessage CellMessage::prepare(tarn_core::uuid::Uuid cell_id)
{
    CellMessage message;
    message.started_at = std::chrono::steady_clock::now();
    message.cell_id = cell_id;
    return message;
}

void CellMessage::finish(bool produced_value)
{
    elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started_at);
    success = produced_value;
}

void take_cell_output(Output& output, CellMessage& message)
{
    output.execution_time
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - message.started_at);
    // Exchanging empties the message, so a second call finds no result; a plain move would leave
    // the optional engaged.
    auto result = std::exchange(message.result, std::nullopt);
    if (!result)
        return;
    auto* error = std::get_if<error::Error>(&*result);
    // A result that isn't an error is dropped here, and the output keeps its data.
    if (!error)
        return;
    output.data = ErrorText { error->to_string() };
    output.media_type = media::MediaType::Error;
    output.completed = true;
}

} // namespace vela_notebook::cell
