#include "schema/run_token.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>
#include <thread>
#include <utility>
#include <vector>
#include <vela_notebook/cell/channel.hpp>
#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/schema/arxiv.hpp>
#include <vela_notebook/schema/batch_file.hpp>
#include <vela_notebook/schema/evaluate.hpp>
#include <vela_notebook/schema/http.hpp>
#include <vela_notebook/schema/inspirehep.hpp>
#include <vela_notebook/schema/rss.hpp>
#include <vela_notebook/storage/execute.hpp>
#include <vela_notebook/toml/value.hpp>
#include <vela_notebook/value/read.hpp>

namespace vela_notebook::schema {

namespace {

    constexpr std::string_view log_target = "vela_notebook::schema";

    thread_local RunToken const* current_token = nullptr;

    KindEntry unavailable_kind(SchemaKind kind)
    {
        return [kind](value::Dict) -> Result<value::Value> {
            return error::notebook_error("no evaluator for `" + std::string(schema_kind_name(kind)) + "` schema cells");
        };
    }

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

    // The running evaluation of each cell; a new one cancels the one before it.
    struct RunRegistry {
        std::mutex mutex;
        std::vector<std::pair<tarn_core::uuid::Uuid, std::shared_ptr<RunToken>>> runs;
    };

    RunRegistry& run_registry()
    {
        // Runs are detached threads that may still end while the process exits; like the cell channel, the
        // registry is never destroyed, so a late run never reaches a destroyed one.
        static RunRegistry* const registry = std::make_unique<RunRegistry>().release();
        return *registry;
    }

    std::shared_ptr<RunToken> begin_run(tarn_core::uuid::Uuid const& cell_id)
    {
        auto token = std::make_shared<RunToken>();
        auto& registry = run_registry();
        std::scoped_lock lock(registry.mutex);
        for (auto& [id, running] : registry.runs) {
            if (id == cell_id) {
                running->cancel();
                running = token;
                return token;
            }
        }
        registry.runs.emplace_back(cell_id, token);
        return token;
    }

    void end_run(tarn_core::uuid::Uuid const& cell_id, RunToken const* token)
    {
        auto& registry = run_registry();
        std::scoped_lock lock(registry.mutex);
        std::erase_if(
            registry.runs, [&](auto const& run) { return run.first == cell_id && run.second.get() == token; });
    }

    bool start_detached_thread(std::function<void()> body)
    {
        try {
            std::thread(std::move(body)).detach();
            return true;
        } catch (std::system_error const&) {
            return false;
        }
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

    struct Run {
        SchemaInput snapshot;
        cell::CellMessage message;
        std::optional<std::chrono::milliseconds> interval;
        std::shared_ptr<RunToken> token;
        SchemaRunServices services;
    };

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
        run.message.finish(false);
        return cell::error_output(std::string(cell::panic_message));
    }

    // The body of the evaluation thread. A cancelled run sends nothing more: the evaluation that cancelled it, or
    // the removal of the cell, owns what the cell shows.
    void evaluate_schema_cell(Run run)
    {
        current_token = run.token.get();
        try {
            while (!run.token->is_cancelled()) {
                auto output = run_once(run);
                if (run.token->is_cancelled())
                    break;
                auto sent = run.services.send(cell::CellMessageItem { run.message.clone(), std::move(output) });
                if (sent.is_error()) {
                    TARN_ERROR(log_target, { "message", "fail to evaluate a schema cell" },
                        { "error", sent.error().to_string() });
                    break;
                }
                if (!run.interval || !run.token->wait_for(*run.interval))
                    break;
                // Each repetition measures its own run, not the pauses before it.
                run.message.started_at = std::chrono::steady_clock::now();
            }
        } catch (...) {
            TARN_ERROR(log_target, { "message", "fail to send the result of a schema cell" });
        }
        current_token = nullptr;
        end_run(run.message.cell_id, run.token.get());
    }

} // namespace

bool current_run_cancelled()
{
    return current_token && current_token->is_cancelled();
}

SchemaKinds const& default_schema_kinds()
{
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
    auto result = [&]() -> Result<value::Value> {
        value::Dict table;
        if (message.resolved_source)
            table = TARN_TRY(parse_table(*message.resolved_source));
        else if (input.table)
            table = *input.table;
        else
            table = TARN_TRY(parse_table(input.source));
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

std::optional<std::chrono::milliseconds> execution_interval(SchemaInput const& input)
{
    if (!input.table)
        return std::nullopt;
    auto const* interval = input.table->find("execution_interval");
    if (!interval || !interval->is_integer() || interval->as_integer() < 0)
        return std::nullopt;
    return std::chrono::milliseconds(interval->as_integer());
}

cell::Output spawn_schema_evaluation(
    SchemaInput const& input, cell::CellMessage const& message, SchemaRunServices services)
{
    if (!services.start_thread)
        services.start_thread = start_detached_thread;
    if (!services.send)
        services.send = cell::send_cell_message;
    if (!services.renderers.markdown_html)
        services.renderers = untrusted_markdown_renderers();
    auto const start_thread = services.start_thread;
    auto token = begin_run(message.cell_id);
    auto const* token_address = token.get();
    Run run { input, message.clone(), execution_interval(input), std::move(token), std::move(services) };
    bool started = false;
    try {
        started = start_thread([run = std::move(run)]() mutable { evaluate_schema_cell(std::move(run)); });
    } catch (...) {
        started = false;
    }
    if (!started) {
        end_run(message.cell_id, token_address);
        return cell::error_output("failed to spawn thread");
    }
    return cell::placeholder_output(cell::InputKind::Schema);
}

void cancel_schema_evaluation(tarn_core::uuid::Uuid const& cell_id)
{
    auto& registry = run_registry();
    std::scoped_lock lock(registry.mutex);
    std::erase_if(registry.runs, [&](auto const& run) {
        if (run.first != cell_id)
            return false;
        run.second->cancel();
        return true;
    });
}

cell::Output evaluate_schema_cell_input(cell::CellInput& input, cell::CellMessage& message)
{
    auto const* schema_input = input.get_if<SchemaInput>();
    if (!schema_input) {
        message.finish(false);
        return cell::error_output("no schema source in the cell");
    }
    return spawn_schema_evaluation(*schema_input, message);
}

void register_schema_evaluator()
{
    cell::register_evaluator(cell::InputKind::Schema, cell::Evaluation::InPlace, evaluate_schema_cell_input);
}

} // namespace vela_notebook::schema
