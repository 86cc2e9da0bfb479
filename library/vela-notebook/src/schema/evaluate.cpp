/*
 * Evaluates schema cells on worker runs: a snapshot of the input becomes a working table, the
 * entry of its kind turns that into a value, and the value goes to the evaluation service as an
 * output. With an execution interval the worker repeats this until it is stopped or a send is
 * refused. The run's stop token lies in a thread-local slot, so a kind's code can ask for
 * cancellation without being handed the token. The slot is therefore set before the first
 * evaluation and cleared after the last.
 */
#include "schema/evaluate.hpp"

#include "schema/arxiv.hpp"
#include "schema/batch_file.hpp"
#include "schema/http.hpp"
#include "schema/inspirehep.hpp"
#include "schema/rss.hpp"
#include "schema/run_token.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/storage/execute.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vela_notebook::schema {

namespace {

    constexpr std::string_view log_target = "vela_notebook::schema";

    // The stop token of the schema run on this thread; one that never stops elsewhere.
    thread_local std::stop_token current_stop;

    // Stands in for an entry left empty, because calling an empty std::function would throw
    // instead of returning an error.
    KindEntry unavailable_kind(SchemaKind kind)
    {
        return [kind](value::Dict) -> Result<value::Value> {
            return error::notebook_error("no evaluator for `" + std::string(schema_kind_name(kind)) + "` schema cells");
        };
    }

    // The converted table is local, so its dict is moved out; a value that is no dict would give
    // an empty table, not an error.
    Result<value::Dict> parse_table(std::string_view text)
    {
        auto parsed = toml::parse(text);
        if (parsed.is_error())
            return error::notebook_error(parsed.error().to_string());
        auto table = value::value_from_toml(toml::Value(parsed.release_value()));
        if (auto* dict = table.if_dict())
            return std::move(*dict);
        return value::Dict();
    }

    KindEntry const& entry_of(SchemaKinds const& kinds, SchemaKind kind)
    {
        // `execute_schema` returns the table for Config before it asks for an entry, so leaving
        // the switch means a broken precondition.
        switch (kind) {
        case SchemaKind::Http:
            return kinds.http;
        case SchemaKind::Arxiv:
            return kinds.arxiv;
        case SchemaKind::Inspirehep:
            return kinds.inspirehep;
        case SchemaKind::Rss:
            return kinds.rss;
        case SchemaKind::Storage:
            return kinds.storage;
        case SchemaKind::Batch:
            return kinds.batch;
        case SchemaKind::Config:
            break;
        }
        tarn_core::unreachable();
    }

    cell::DocumentRenderers untrusted_markdown_renderers()
    {
        cell::DocumentRenderers renderers;
        // Feeds and web answers are outside text: raw HTML in them is not trusted.
        renderers.markdown_html = [](std::string_view markdown) {
            return markdown::markdown_to_html(markdown, markdown::HtmlTrust::Untrusted);
        };
        return renderers;
    }

    // Holds by value what the worker uses, since the run goes on after `spawn_schema_evaluation`
    // has returned. An empty `interval` means a single evaluation.
    struct Run {
        tarn_core::uuid::Uuid notebook_id;
        SchemaInput snapshot;
        cell::CellMessage message;
        std::optional<std::chrono::milliseconds> interval;
        SchemaRunServices services;
    };

    // Keeps exceptions of a kind from leaving the worker. An ordinary error result is turned into
    // an output inside the try block and still carries the continue flag; an exception gives the
    // panic output without it.
    cell::Output run_once(Run& run)
    {
        try {
            auto output = cell::Output::from_value(
                execute_schema(run.snapshot, run.message, run.services.kinds), run.services.renderers);
            output.continue_with_next = run.interval.has_value();
            return output;
        } catch (std::exception const& thrown) {
            TARN_ERROR(log_target, { "message", "a schema kind threw" }, { "error", thrown.what() });
        } catch (...) {
            TARN_ERROR(log_target, { "message", "a schema kind threw" });
        }
        // A throw skips the `finish` at the end of `execute_schema`, so the failure is recorded
        // here.
        run.message.finish(false);
        return cell::error_output(std::string(cell::panic_message));
    }

    // Waits `interval` unless the run is stopped first; true when the whole interval passed.
    bool wait_interval(std::chrono::milliseconds interval, std::stop_token const& stop)
    {
        // The mutex guards no data; the condition variable merely needs a lock to wait on. The
        // predicate is constantly false, so a spurious wake-up goes on waiting, and the time
        // running out or a stop request ends the wait.
        std::mutex mutex;
        std::condition_variable_any condition;
        std::unique_lock lock(mutex);
        (void)condition.wait_for(lock, stop, interval, [] { return false; });
        return !stop.stop_requested();
    }

    // The body of the run's worker. A stopped run sends nothing more: the evaluation that stopped it, or the removal
    // of the cell, owns what the cell shows.
    void evaluate_schema_runs(cell::EvaluationService& service, Run run, std::stop_token const& stop)
    {
        // Lets `current_run_cancelled` answer for this run while a kind executes on this thread.
        current_stop = stop;
        run.message.stop = stop;
        cell::RunSettingsScope const settings(run.message.settings);
        while (!stop.stop_requested()) {
            auto output = run_once(run);
            // A clone is sent because the next repetition goes on using the run's own message. A
            // refused send ends the loop even when an interval is set.
            if (!service.send(cell::CellMessageItem { run.notebook_id, run.message.clone(), std::move(output) }, stop))
                break;
            if (!run.interval || !wait_interval(*run.interval, stop))
                break;
            // Each repetition measures its own run, not the pauses before it.
            run.message.started_at = std::chrono::steady_clock::now();
        }
        // Later work on the same thread must not see the token of a run that has ended.
        current_stop = {};
    }

} // namespace

// Answers for the calling thread alone. Outside a schema run the token is default-constructed, has
// no stop state and gives false.
bool current_run_cancelled()
{
    return current_stop.stop_requested();
}

SchemaKinds const& default_schema_kinds()
{
    // The initialisers are positional and must keep the order of the fields in `SchemaKinds`. The
    // lambdas fix the one-argument call, which `KindEntry` could not take straight from the
    // overloaded `fetch_http_request` or from `run_file_task` with its defaulted second parameter.
    static SchemaKinds const kinds {
        [](value::Dict table) { return fetch_http_request(std::move(table)); },
        [](value::Dict table) { return query_arxiv(std::move(table)); },
        [](value::Dict table) { return query_inspirehep(std::move(table)); },
        [](value::Dict table) { return fetch_feed(std::move(table)); },
        [](value::Dict table) { return storage::execute_storage_operation(std::move(table)); },
        [](value::Dict table) { return run_file_task(std::move(table)); },
    };
    return kinds;
}

Result<value::Value> execute_schema(SchemaInput const& input, cell::CellMessage& message, SchemaKinds const& kinds)
{
    // An early return from TARN_TRY leaves only this lambda, so a source that fails to parse still
    // reaches `finish` below.
    auto result = [&]() -> Result<value::Value> {
        value::Dict table;
        if (message.resolved_source)
            table = TARN_TRY(parse_table(*message.resolved_source));
        else if (input.table)
            table = *input.table;
        else
            table = TARN_TRY(parse_table(input.source));
        // A table parsed from text takes the context of the input's table, which replaces a
        // `context` key of its own; for a plain copy of that table nothing changes.
        if (input.table) {
            if (auto const* context = input.table->find("context"))
                table.insert("context", *context);
        }
        if (input.kind == SchemaKind::Config)
            return value::Value(std::move(table));
        auto const& entry = entry_of(kinds, input.kind);
        if (!entry)
            return unavailable_kind(input.kind)(std::move(table));
        return entry(std::move(table));
    }();
    message.finish(!result.is_error());
    return result;
}

// Looks at the input's table and not at the resolved source. With 5000 the run pauses five seconds
// after each output is sent, with 0 it repeats at once, and with -1 or 2.5 it is evaluated a
// single time.
std::optional<std::chrono::milliseconds> execution_interval(SchemaInput const& input)
{
    if (!input.table)
        return std::nullopt;
    auto const* interval = input.table->find("execution_interval");
    if (!interval || !interval->is_integer() || interval->as_integer() < 0)
        return std::nullopt;
    return std::chrono::milliseconds(interval->as_integer());
}

cell::Output spawn_schema_evaluation(cell::EvaluationService& service, tarn_core::uuid::Uuid notebook_id,
    SchemaInput const& input, cell::CellMessage const& message, SchemaRunServices services)
{
    if (!services.renderers.markdown_html)
        services.renderers = untrusted_markdown_renderers();
    auto const interval = execution_interval(input);
    // A source read again at each interval runs until it is stopped, so it waits for no other run to end.
    auto const length = interval ? cell::RunLength::Repeating : cell::RunLength::Single;
    Run run { notebook_id, input, message.clone(), interval, std::move(services) };
    // The worker holds `service` by reference, so the service must outlive it. The lambda is
    // mutable because it moves `run` on into the loop, which makes it good for one call.
    bool const started = service.start_run(
        notebook_id, message.cell_id,
        [&service, run = std::move(run)](
            std::stop_token stop) mutable { evaluate_schema_runs(service, std::move(run), stop); },
        length);
    if (!started)
        return cell::error_output("failed to spawn thread");
    return cell::placeholder_output(cell::InputKind::Schema);
}

void register_schema_evaluator(cell::EvaluatorRegistry& registry, SchemaRunServices services)
{
    // The starter keeps `services` for as long as it is registered and hands each run a copy.
    registry.set_run_starter(cell::InputKind::Schema,
        [services = std::move(services)](cell::EvaluationService& service, tarn_core::uuid::Uuid notebook_id,
            cell::CellInput& input, cell::CellMessage& message) {
            auto const* schema_input = input.get_if<SchemaInput>();
            if (!schema_input) {
                // No run is started on this path, so the message is closed here.
                message.finish(false);
                return cell::error_output("no schema source in the cell");
            }
            return spawn_schema_evaluation(service, notebook_id, *schema_input, message, services);
        });
}

} // namespace vela_notebook::schema
