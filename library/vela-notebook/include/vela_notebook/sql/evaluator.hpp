#pragma once

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/cell/run_limits.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/value/value.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn_core::http {
class Client;
}

namespace vela_notebook::cell {
class EvaluatorRegistry;
}

namespace vela_notebook::sql {

/// What an SQL run reaches beyond its input.
struct SqlEnvironment {
    /// Relative file paths of tables are taken relative to the context's `working_dir` (the notebook's working
    /// folder), else to this folder; empty means the process's current folder.
    std::filesystem::path working_folder;
    /// Runs a storage request (a dict with `schema` = "storage", `operation`, `scheme`, ...) and gives its value;
    /// when empty, `storage::execute_storage_operation` runs it.
    std::function<Result<value::Value>(value::Dict request)> execute_storage_operation;
    /// The client that fetches URL tables; null uses the notebook's HTTP agent.
    tarn_core::http::Client const* client { nullptr };
    /// The most memory and worker threads the engine may use in one run. A run that reads no data file and no table
    /// of more than one row group of the engine (122,880 rows) uses one thread: the engine shares a scan among its
    /// threads by row groups, so such a run gives a second thread little to do.
    std::string memory_limit { "2GiB" };
    std::size_t threads { 4 };
    /// A query still running after this long is stopped with an error: the cells' shared time limit.
    std::chrono::milliseconds time_limit { cell::RunLimits {}.time_limit };
};

/// The names an SQL cell asks for by itself: every name its query could read as a table (a superset; the engine's
/// parser picks the query's tables at run time), then "working_dir"; the notebook looks them up before the run,
/// together with the query's interpolation and reference names.
[[nodiscard]] std::vector<std::string> sql_cell_parameters(cell::SqlInput const& input);

/// Hands the resolved context (table name, interpolation and reference names to values) to the input, replacing
/// the context of an earlier resolution; each run builds its tables from the context it finds. Never fails.
void load_sql_context(cell::SqlInput& input, value::Dict context);

/// Runs the query of `input` (the message's `resolved_source` when present, else the source) over the tables its
/// context provides, and gives the result as a data-frame dict (`columns`, `series`). Only the names the query reads
/// as tables become tables, each by its context value: a text beginning "http://" or "https://" is a URL fetched now
/// (CSV, tab-separated values or JSON by content type), another text a csv, tsv or json file read where the query
/// needs it, a storage request dict the value of its read, stat or list operation, any other value an in-memory
/// table. The engine can read no other file, writes nothing and loads no extension, and the text must be exactly one
/// SELECT query. Sets the message's `elapsed` and `success` on every outcome. Fails with the table's or the engine's
/// error text; a query past the environment's `time_limit` fails with "the query ran longer than <limit> and was
/// stopped", and one whose message is asked to stop with "the query was cancelled". The engine, opened and locked
/// down once, is kept open for later runs with the same settings and files; each run registers its own tables and
/// removes them afterwards.
[[nodiscard]] Result<value::Value> evaluate_sql(
    cell::SqlInput const& input, cell::CellMessage& message, SqlEnvironment const& environment);

/// Runs the text of a loaded `.sql` file like an SQL cell's query over `context`; fails with "invalid SQL source"
/// when `source` is not a text, else as `evaluate_sql`.
[[nodiscard]] Result<value::Value> run_sql_source(
    value::Dict context, value::Value const& source, cell::CellMessage& message, SqlEnvironment const& environment);

/// The output of an SQL run: a value as a completed table output, an error as a completed error output; the time is
/// left zero. Never fails.
[[nodiscard]] cell::Output sql_output(Result<value::Value> result);

/// The SQL evaluator in the registry's form: `evaluate_sql` of an SQL input as its `sql_output` (any other input
/// gives the error output "no SQL query in the cell"). Never fails.
[[nodiscard]] cell::Output evaluate_sql_cell(
    cell::CellInput& input, cell::CellMessage& message, SqlEnvironment const& environment);

/// Sets the SQL evaluator in `registry`, run on a worker per run, with `environment`.
void register_sql_evaluator(cell::EvaluatorRegistry& registry, SqlEnvironment environment = {});

/// Loads the engine's library and opens an engine, locked down as a run with `environment` and no data files or large
/// tables opens one, for the next run to find open; nothing when such an engine waits already. Loading the library is
/// most of a first run's time, so this is for a worker while the user has not run anything yet. Fails with the
/// engine's error.
[[nodiscard]] Result<void> warm_sql_engine(SqlEnvironment const& environment = {});

/// How many engines wait open for later runs.
[[nodiscard]] std::size_t idle_sql_engines();

/// Closes every engine that waits for a run; the library stays loaded.
void close_idle_sql_engines();

/// An SQL cell as a chat exchange: the query the user asked and the answer the output gives.
struct SqlSummary {
    std::string question;
    std::string answer;

    friend bool operator==(SqlSummary const&, SqlSummary const&) = default;
};

/// The summary of an SQL cell: the query, and the output's text form (the first 100 rows of a data frame of more
/// rows, a text as it is, an error's text). Never fails.
[[nodiscard]] SqlSummary data_frame_summary(cell::SqlInput const& input, cell::Output const& output);

} // namespace vela_notebook::sql
