#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/javascript/evaluator.hpp>
#include <vela_notebook/sql/evaluator.hpp>
#include <vela_notebook/value/value.hpp>

namespace vela_notebook::cell {
class EvaluatorRegistry;
}

namespace vela_notebook::file {

/// What the scripts and queries of file cells run with.
struct FileEnvironment {
    sql::SqlEnvironment sql;
    javascript::RunLimits script_limits;
};

/// Runs a file cell: the path (the message's resolved source, else the input's path; with the input's `resolve`
/// flag joined to the text "working_dir" of its context) is loaded with `load_data_file`; a loaded ".js" file then
/// runs as a script and a ".sql" file as a query (extensions compared exactly), each with the input's context (taken
/// out of `input`) as its variables or tables, and gives its value. Sets the message's `elapsed` and `success`.
/// Fails with "unkown working directory" (a path to resolve without a text "working_dir"), the loader's error,
/// "invalid JavaScript source", "invalid SQL source", or the script's or query's error.
[[nodiscard]] Result<value::Value> evaluate_file_input(
    cell::FileInput& input, cell::CellMessage& message, FileEnvironment const& environment = {});

/// The file evaluator in the registry's form: `evaluate_file_input` of a file input as an output (an error as an
/// error output; any other input gives the error output "no file path in the cell"). Never fails.
[[nodiscard]] cell::Output evaluate_file_cell(
    cell::CellInput& input, cell::CellMessage& message, FileEnvironment const& environment = {});

/// Sets the file evaluator in `registry`, run on a worker per run, with `environment`.
void register_file_evaluator(cell::EvaluatorRegistry& registry, FileEnvironment environment = {});

} // namespace vela_notebook::file
