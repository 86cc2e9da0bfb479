#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/cell/run_limits.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::javascript {

/// The bounds of one script run: the cells' shared limits.
using RunLimits = cell::RunLimits;

/// Runs a JavaScript cell's script in a fresh engine context of a helper process (`helper_path()`), so that no script
/// can take this process down, and returns its value as a notebook value. The context has
/// `console` (messages go to standard output, `console.error` to standard error, never into the cell), `URL`, and the
/// input's context values as global variables (taken out of `input`, which is left with an empty context). The script
/// is the message's resolved source, else the input's source, trimmed of white space; one ending in ";" yields its
/// global `output`. Queued promise jobs never run. Sets the message's `elapsed` and `success` once the script has run.
/// Fails with the engine's error text ("ReferenceError: Can't find variable: output (line 2)"), a conversion's
/// TypeError, or the stop of a script that passed `limits` (the memory limit holds for every allocation) or whose
/// message's stop was requested ("the script was cancelled"); a context value the engine refuses as a global name
/// fails before the script runs and leaves the message unchanged.
[[nodiscard]] Result<value::Value> run_javascript(
    cell::JavaScriptInput& input, cell::CellMessage& message, RunLimits const& limits = {});

/// The JavaScript evaluator of the dispatcher: `run_javascript` of a JavaScript input with the default limits, as an
/// output (an error as an error output). Asserts that `input` is a JavaScript input.
[[nodiscard]] cell::Output evaluate_javascript_cell(cell::CellInput& input, cell::CellMessage& message);

} // namespace vela_notebook::javascript
