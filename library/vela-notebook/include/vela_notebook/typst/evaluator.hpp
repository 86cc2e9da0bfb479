#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/notebook/metadata.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::cell {
class EvaluatorRegistry;
}

namespace vela_notebook::typst {

/// The metadata a Typst cell displays with: its context's (`metadata_defaults`), in dark mode whenever the window
/// theme is dark.
[[nodiscard]] notebook::Metadata typst_display_metadata(value::Dict const& context, bool dark_window_theme);

/// Runs a Typst cell: its message's resolved source (else its source) compiled to SVG with the display preamble, as
/// a text value. Records the run in the message; a stop requested through the message ends the compile. Fails with
/// the engine's message, or "a panic occurred in executing the cell" when the engine stopped or anything was thrown.
[[nodiscard]] Result<value::Value> evaluate_typst(cell::TypstInput const& input, cell::CellMessage& message);

/// `evaluate_typst` as an evaluator of the dispatch: the output of its result (`Output::from_value`).
[[nodiscard]] cell::Output evaluate_typst_cell(cell::CellInput& input, cell::CellMessage& message);

/// Sets `evaluate_typst_cell` in `registry` as the evaluator of Typst cells, run on a worker per run.
void register_typst_evaluator(cell::EvaluatorRegistry& registry);

/// Moves a run's evaluation context into the cell's context: "canvas_width" (a text) as "page_width", "file_path" (a
/// text) as "main_path", "dark_mode" (a boolean); entries of another kind are dropped, absent ones leave the cell's
/// entry as it was, and the rest of `context` is dropped.
void apply_typst_context(cell::TypstInput& input, value::Dict context);

} // namespace vela_notebook::typst
