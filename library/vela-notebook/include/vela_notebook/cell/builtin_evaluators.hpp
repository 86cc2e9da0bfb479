#pragma once

namespace vela_notebook::cell {

class EvaluatorRegistry;

/// Sets the evaluator of every input kind in `registry` with its default environment: Typst, file, web, chat and
/// SQL on a worker per run, JavaScript in place, schema cells with their own runs; raw, Markdown, command, value and
/// `vela` keep the registry's own.
void register_builtin_evaluators(EvaluatorRegistry& registry);

} // namespace vela_notebook::cell
