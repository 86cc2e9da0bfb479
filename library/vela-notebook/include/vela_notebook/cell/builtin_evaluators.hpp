#pragma once

namespace vela_notebook::cell {

/// Registers the evaluator of every input kind with its default environment in the process-wide registry: Typst,
/// file, web, chat and SQL on a thread per run, JavaScript in place, schema cells on their own runs; raw, Markdown,
/// command, value and `vela` keep the registry's own. Safe to call more than once; call it before the first cell runs.
void register_builtin_evaluators();

} // namespace vela_notebook::cell
