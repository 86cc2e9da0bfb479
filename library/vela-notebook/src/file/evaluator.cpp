/*
 * Evaluates file cells by loading the file and, for scripts and queries, running what was loaded.
 * Control passes from the registered callback through `evaluate_file_cell` and
 * `evaluate_file_input` to `evaluate`, which settles the path, and `load_path`, which picks the
 * runner. The input's context serves first for "working_dir" and is then moved into the script or
 * query, so that lookup has to come first.
 */
#include "file/evaluator.hpp"

#include "file/data_file.hpp"

#include <vela_notebook/cell/dispatch.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vela_notebook::file {

namespace {

    // The extension of the path's last component without its dot ("a.tar.gz" gives "gz"; ".profile" none).
    std::optional<std::string> extension_of(std::filesystem::path const& path)
    {
        auto const extension = path.extension().string();
        if (extension.empty())
            return std::nullopt;
        return extension.substr(1);
    }

    // The message a script or a query runs with: the file's text is its source, so the cell's resolved source (the
    // rendered path) must not stand in for it.
    cell::CellMessage run_message(cell::CellMessage const& message)
    {
        auto copy = message.clone();
        copy.resolved_source.reset();
        return copy;
    }

    Result<value::Value> run_script(cell::FileInput& input, value::Value loaded, cell::CellMessage const& message,
        FileEnvironment const& environment)
    {
        // A folder named like `x.js` also reaches this point, but loads as a dict and not as text.
        if (!loaded.is_string())
            return error::Error("invalid JavaScript source");
        // The context is moved out and an empty one left behind, so a second run of the same input
        // would find no variables.
        cell::JavaScriptInput script { std::move(loaded.as_string()), std::exchange(input.context, {}) };
        auto script_message = run_message(message);
        return javascript::run_javascript(script, script_message, environment.script_limits);
    }

    Result<value::Value> run_query(cell::FileInput& input, value::Value const& loaded, cell::CellMessage const& message,
        FileEnvironment const& environment)
    {
        auto query_message = run_message(message);
        return sql::run_sql_source(std::exchange(input.context, {}), loaded, query_message, environment.sql);
    }

    Result<value::Value> load_path(cell::FileInput& input, std::filesystem::path const& path,
        cell::CellMessage const& message, FileEnvironment const& environment)
    {
        auto const extension = extension_of(path);
        auto loaded = load_data_file(path);
        // A load error is returned before any runner is chosen, so the input keeps its context in
        // that case.
        if (!extension || (*extension != "sql" && *extension != "js") || loaded.is_error())
            return loaded;
        if (*extension == "sql")
            return run_query(input, loaded.value(), message, environment);
        return run_script(input, loaded.release_value(), message, environment);
    }

    Result<value::Value> evaluate(
        cell::FileInput& input, cell::CellMessage const& message, FileEnvironment const& environment)
    {
        std::filesystem::path path(std::string(message.source_or(input.path)));
        if (!input.resolve)
            return load_path(input, path, message, environment);
        // `working_dir` points into the context, so it must be used before a runner takes that
        // context away.
        auto const* working_dir = input.context.find("working_dir");
        if (!working_dir || !working_dir->is_string())
            return error::Error("unkown working directory");
        // An absolute path stays as it is when joined.
        return load_path(input, std::filesystem::path(working_dir->as_string()) / path, message, environment);
    }

} // namespace

Result<value::Value> evaluate_file_input(
    cell::FileInput& input, cell::CellMessage& message, FileEnvironment const& environment)
{
    // The early returns of `evaluate` all come back here, so the message is finished once, on
    // success and on failure alike.
    auto result = evaluate(input, message, environment);
    message.finish(!result.is_error());
    return result;
}

cell::Output evaluate_file_cell(cell::CellInput& input, cell::CellMessage& message, FileEnvironment const& environment)
{
    auto* file = input.get_if<cell::FileInput>();
    if (!file) {
        // This path never reaches `evaluate_file_input`, so it has to finish the message itself.
        message.finish(false);
        return cell::error_output("no file path in the cell");
    }
    return cell::Output::from_value(evaluate_file_input(*file, message, environment));
}

void register_file_evaluator(cell::EvaluatorRegistry& registry, FileEnvironment environment)
{
    // The callback owns the environment, which therefore lives as long as the registered
    // evaluator.
    registry.set(cell::InputKind::File, cell::Evaluation::Thread,
        [environment = std::move(environment)](cell::CellInput& input, cell::CellMessage& message) {
            return evaluate_file_cell(input, message, environment);
        });
}

} // namespace vela_notebook::file
