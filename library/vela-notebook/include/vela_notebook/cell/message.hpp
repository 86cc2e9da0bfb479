#pragma once

#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/state/variables.hpp>
#include <tarn_core/uuid.hpp>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace vela_notebook::cell {

/// The record that travels with one evaluation of a cell: prepared by the parameter resolution, read and updated by
/// the evaluator, and merged into the cell's output when the output is stored. Copies are deep.
struct CellMessage {
    /// An outcome that overrides the evaluator's output when it is an error; none when prepared.
    std::optional<std::variant<std::string, error::Error>> result;
    /// The source after the values of other cells were filled in; evaluators run it instead of the input's source.
    std::optional<std::string> resolved_source;
    /// When the message was prepared, just before the evaluator ran.
    std::chrono::steady_clock::time_point started_at { std::chrono::steady_clock::now() };
    /// The evaluator's own measurement of its run; zero when it sets none.
    std::chrono::nanoseconds elapsed { 0 };
    tarn_core::uuid::Uuid cell_id;
    /// Named values carried with the message.
    value::Dict context;
    /// Whether the evaluator produced a value rather than an error.
    bool success { true };
    /// Asked to stop when the run is no longer wanted (its cell deleted or run again, its notebook closed); an
    /// evaluator that can stop early checks it and ends with an error output. A message nobody can cancel carries a
    /// token that never stops.
    std::stop_token stop {};
    /// The application's settings for this run, as the evaluation service handed them at dispatch; none reads the
    /// process environment. The evaluator's thread reads them through `run_setting` while the evaluator runs.
    tarn_core::state::VariableLookup settings {};

    /// A message for `cell_id` prepared now: no result, no resolved source, empty context, success.
    [[nodiscard]] static CellMessage prepare(tarn_core::uuid::Uuid cell_id);

    /// A deep copy.
    [[nodiscard]] CellMessage clone() const { return *this; }

    /// The source an evaluator runs: the resolved source when there is one, else `own_source`.
    [[nodiscard]] std::string_view source_or(std::string_view own_source) const
    {
        return resolved_source ? std::string_view(*resolved_source) : own_source;
    }

    /// Records the end of an evaluation: `elapsed` since `started_at` and whether it produced a value.
    void finish(bool produced_value);
};

/// An evaluation's result as it travels through the evaluation channel: the message and the output it produced.
struct CellMessageItem {
    /// The notebook the cell was run in; a cell id can be open in two notebooks at once.
    tarn_core::uuid::Uuid notebook_id;
    CellMessage message;
    Output output;
};

/// Finishes `output` from `message`: its execution time becomes the time since the message was prepared; an error
/// result of the message (taken out, leaving none) replaces the data with its text as a completed error output.
void take_cell_output(Output& output, CellMessage& message);

} // namespace vela_notebook::cell
