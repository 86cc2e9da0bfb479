#pragma once

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/error.hpp>
#include <vela_notebook/schema/input.hpp>
#include <vela_notebook/value/value.hpp>

#include <tarn_core/uuid.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace vela_notebook::schema {

/// One kind's entry: the working table in, the kind's value or error out.
using KindEntry = std::function<Result<value::Value>(value::Dict table)>;

/// The entry of every kind but `config`, which hands the working table back itself.
struct SchemaKinds {
    KindEntry http;
    KindEntry arxiv;
    KindEntry inspirehep;
    KindEntry rss;
    KindEntry storage;
    KindEntry batch;
};

/// The kinds as the notebook runs them: `fetch_http_request`, `query_arxiv`, `query_inspirehep`, `fetch_feed`, the
/// synchronous storage entry and `run_file_task`. An entry left empty in a `SchemaKinds` fails with "no evaluator for
/// `<kind>` schema cells".
[[nodiscard]] SchemaKinds const& default_schema_kinds();

/// Runs one evaluation of `input`: builds the working table (the header's resolved source parsed as TOML, else a
/// copy of the input's table, else the input's source parsed again), carries the input table's `context` into it,
/// chooses the entry by the input's kind (never by the table's own `schema`) and records the elapsed time and the
/// outcome in `message`. Fails with the TOML reader's text or the kind's error.
[[nodiscard]] Result<value::Value> execute_schema(
    SchemaInput const& input, cell::CellMessage& message, SchemaKinds const& kinds = default_schema_kinds());

/// The pause between repeated runs: the input table's `execution_interval` when it is an integer of 0 or more, in
/// milliseconds; none otherwise.
[[nodiscard]] std::optional<std::chrono::milliseconds> execution_interval(SchemaInput const& input);

/// What a schema evaluation runs on.
struct SchemaRunServices {
    SchemaKinds kinds { default_schema_kinds() };
    /// Turns a Markdown result into HTML; untrusted Markdown rendering when empty.
    cell::DocumentRenderers renderers;
};

/// Starts the evaluation of `input` as a run of `service` for the notebook `notebook_id` and returns the pending
/// output at once (null data, media type value, not completed). The run executes `execute_schema` on a snapshot of
/// the input and a copy of `message` and sends the message and output of each repetition; with an
/// `execution_interval` every output carries the continue-with-the-next-cell flag and the run repeats after the
/// interval until it is stopped (the cell run again or deleted, its notebook closed, the service shut down). A run
/// that cannot be started gives the error output "failed to spawn thread"; a kind that throws gives the error
/// output "a panic occurred in executing the cell".
[[nodiscard]] cell::Output spawn_schema_evaluation(cell::EvaluationService& service, tarn_core::uuid::Uuid notebook_id,
    SchemaInput const& input, cell::CellMessage const& message, SchemaRunServices services = {});

/// Sets the schema evaluator in `registry`: schema cells start their own runs through `spawn_schema_evaluation`
/// with `services`; an input that is no schema input gives the error output "no schema source in the cell".
void register_schema_evaluator(cell::EvaluatorRegistry& registry, SchemaRunServices services = {});

} // namespace vela_notebook::schema
